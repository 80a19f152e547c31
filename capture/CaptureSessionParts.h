// Paginor Capture. What the capture session's files share and nobody else needs: the records of
// a camera's link and of a picture's transfer, one change of state, and small helpers.
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "camera/SdkErrorText.h"
#include "capture/CaptureSession.h"

namespace capture {

inline int SideIndex(shot::Side side) { return side == shot::Side::kRight ? 1 : 0; }

// "A", "A and B", "A, B and C".
inline QString NameList(const QStringList& names) {
  if (names.size() < 2) return names.value(0);
  return QStringList(names.mid(0, names.size() - 1)).join(QStringLiteral(", ")) +
         QStringLiteral(" and ") + names.last();
}

inline QString ErrorText(sdk::Error code) { return CSdkErrorText().MessageFor(code); }

// What the session knows of a camera, and which camera raised an event. The handlers are
// registered with the link's context, a number given to no other link, not with its address: a
// camera that is gone keeps the handlers it was opened with in the camera layer (and comes back
// with them), and what it raises after the session let go of its link finds no link. GUI thread.
struct CaptureSession::CameraLink {
  CameraLink(CaptureSession* s, QString i)
      : session(s), id(std::move(i)), context(reinterpret_cast<void*>(++LastContext())) {
    Live().emplace(context, this);
  }
  ~CameraLink() { Live().erase(context); }
  CameraLink(const CameraLink&) = delete;
  CameraLink& operator=(const CameraLink&) = delete;

  // The link a handler's context stands for; null once the session has let go of it.
  static CameraLink* Of(void* context) {
    const auto it = Live().find(context);
    return it == Live().end() ? nullptr : it->second;
  }

  CaptureSession* session;
  QString id;      // the camera's identity (camera::IdentityOf)
  QString name;    // what it is called where it is shown, told apart from the others known
  QString serial;  // its serial number; empty where the camera layer knows none
  QString model, owner, port;  // as last listed
  void* const context;

 private:
  static std::map<void*, CameraLink*>& Live() {
    static std::map<void*, CameraLink*> live;
    return live;
  }
  static std::uintptr_t& LastContext() {
    static std::uintptr_t last = 0;
    return last;
  }
};

// A picture on its way from its camera into its page's file, shared by the session and the
// transfer's thread: each keeps it as long as it needs it, so neither can pull it away from the
// other. The thread writes only `result`, `percent`, `progressPosted` and `done`.
struct CaptureSession::Transfer {
  // Calls `what` on the session from its event loop, if the session is still there; it is
  // called no more once the session has let go of the transfer (see Abandon).
  template <typename F>
  void Post(F what) {
    const std::lock_guard<std::mutex> lock(postMutex);
    if (!session) return;
    QMetaObject::invokeMethod(
        session, [session = session, serial = serial, what] { (session->*what)(serial); },
        Qt::QueuedConnection);
  }
  // The session goes while the thread still runs: nothing is posted to it any more.
  void Abandon() {
    const std::lock_guard<std::mutex> lock(postMutex);
    session = nullptr;
  }

  std::mutex postMutex;
  CaptureSession* session = nullptr;     // only posted to, never called from the thread
  sdk::ICameraSdk* sdk = nullptr;
  std::uint64_t serial = 0;              // tells transfers apart across shots
  std::size_t index = 0;                 // its exposure in the running shot
  shot::Side side = shot::Side::kLeft;
  sdk::DirectoryItemRef item = nullptr;  // kept until the transfer has ended
  sdk::StreamRef stream = nullptr;
  std::uint32_t size = 0;
  QString path;
  std::thread thread;
  std::atomic<bool> cancel{false};  // the session gives the picture up
  std::atomic<int> percent{0};
  std::atomic<bool> progressPosted{false};  // a progress update waits in the event loop
  std::atomic<bool> done{false};            // the thread has run out
  sdk::Error result = sdk::kOk;             // written by the thread before it posts its end
  QString failure;  // what its failure says, when the session learnt why before it ended
  // What the camera's going says (gone from the list, shut down), heard before the transfer
  // ended; the transfer's own result may show that the camera stayed.
  QString cameraGone;
  // The book the page goes into, its journal line, and the cameras line that goes before it
  // when the pair changed; the thread writes them once the file is committed, and
  // `journalFailure` when that failed.
  std::shared_ptr<book::Book> book;
  book::PageRecord record;
  std::optional<std::array<book::Camera, 2>> cameras;
  QString journalFailure;

  ~Transfer() {
    // The thread's own last reference may be the one going: it cannot join itself.
    if (thread.joinable()) {
      if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
      } else {
        thread.join();
      }
    }
    if (stream) sdk->SdkRelease(stream);
    if (item) sdk->SdkRelease(item);
  }
};

// One change of the session's state, from a command or an event. The outermost change's end
// tells the window to draw, then shows the message boxes it raised: a box's nested event loop
// never runs inside a change.
class CaptureSession::Change {
 public:
  explicit Change(CaptureSession* session) : m_session(session) { ++m_session->m_depth; }
  ~Change() {
    if (--m_session->m_depth == 0) m_session->Flush();
  }
  Change(const Change&) = delete;
  Change& operator=(const Change&) = delete;

 private:
  CaptureSession* m_session;
};

}  // namespace capture
