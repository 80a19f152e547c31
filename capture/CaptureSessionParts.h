// Paginor Capture. What the capture session's files and its sides share and nobody else needs:
// the record of a camera's link, one change of state, and small helpers.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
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
