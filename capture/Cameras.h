// Paginor Capture. The pair's cameras: which are listed, which camera is bound to which side,
// what each is called, which are still known, and the one camera session open. It says nothing
// itself: what changed goes back to the capture session as return values, and the session
// decides what the status line and the boxes say. Free of widgets; GUI thread.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "camera/CameraModel.h"
#include "camera/Sdk.h"
#include "camera/SdkHelpers.h"
#include "capture/ShotState.h"

namespace capture {

class CaptureSession;

class Cameras {
 public:
  // What the session knows of a camera, and which camera raised an event. The handlers are
  // registered with the link's context, a number given to no other link, not with its address: a
  // camera that is gone keeps the handlers it was opened with in the camera layer (and comes back
  // with them), and what it raises after the session let go of its link finds no link.
  struct Link {
    Link(CaptureSession* s, QString i)
        : session(s), id(std::move(i)), context(reinterpret_cast<void*>(++LastContext())) {
      Live().emplace(context, this);
    }
    ~Link() { Live().erase(context); }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // The link a handler's context stands for; null once the session has let go of it.
    static Link* Of(void* context) {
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
    static std::map<void*, Link*>& Live() {
      static std::map<void*, Link*> live;
      return live;
    }
    static std::uintptr_t& LastContext() {
      static std::uintptr_t last = 0;
      return last;
    }
  };

  // What a listing found, for the session to say.
  struct Listing {
    sdk::Error error = sdk::kOk;  // the cameras could not be listed: nothing changed
    bool first = false;           // the first listing of the run
    bool changed = false;         // the list's rows or its cameras changed
    QStringList gone, added;      // the cameras that went and came since the last listing
    QStringList sides;            // what became of the sides, a sentence each
    bool askSides = false;        // the sides' question is to be asked (again)
    QString wasProblem;           // Problem() before the listing
  };

  // `invert` reads "Invert" as the window's fields say now; `handlers` are registered with every
  // camera opened, each with its link's context.
  Cameras(sdk::ICameraSdk& sdk, CaptureSession* session, camera::Handlers handlers,
          std::function<bool()> invert);
  ~Cameras();
  Cameras(const Cameras&) = delete;
  Cameras& operator=(const Cameras&) = delete;

  // --- The listing
  // Lists the cameras and binds the sides: a camera away keeps its side, a camera that comes
  // takes a free side, and only `accept` (Refresh) frees the side of a camera that is away.
  Listing List(bool accept);
  unsigned Count() const { return m_count; }
  // Whether the camera of that identity is listed and can be used.
  bool IsListed(const QString& id) const { return m_ids.contains(id); }
  const QStringList& Rows() const { return m_rows; }
  // Why no shot may start with the cameras as they are; empty when shots may start.
  const QString& Problem() const { return m_problem; }

  // --- The sides
  // The cameras the sides were bound to in an earlier run, by identity (slot 0, slot 1).
  void Remember(const QStringList& identities);
  const std::array<QString, 2>& Pair() const { return m_pair; }
  // Cameras bound to a side; a pair is shot with two when both sides have one.
  unsigned PairSize() const { return !m_pair[0].isEmpty() + !m_pair[1].isEmpty(); }
  bool IsBound(const QString& id) const { return m_pair[0] == id || m_pair[1] == id; }
  // The identity of the camera bound to the side now, with "Invert" as the fields say.
  QString SideId(shot::Side side) const;
  // The sides' question: whether one is open, the status line's word on it, and its box's text
  // with each camera as it names it.
  bool SidesAsked() const { return !m_sidesAsked[0].isEmpty(); }
  QString SidesStatus() const;
  std::pair<QString, QStringList> SidesQuestion() const;
  // The answer: the camera, as the question named it, that shoots the left page. Answers the
  // status line's word on the pair then; empty when the answer names no camera of the question.
  QString AnswerSides(const QString& leftCamera);

  // --- The cameras known
  QString Name(const QString& id) const;
  QString Serial(const QString& id) const;
  int Known() const { return static_cast<int>(m_links.size()); }
  // Forgets the cameras nothing can ask for any more; `needed` names those the shot and the
  // viewers still name.
  void Forget(const std::vector<QString>& needed);

  // --- The one camera session open
  // Opens the camera of that identity (or at that index), closing the session open before;
  // answers the code of the first failing call.
  sdk::Error Open(int index, const QString& expectedId);
  // Closes the session open, if any (the settings window opens its own).
  sdk::Error CloseSession();
  bool IsSessionOpen() const { return m_sessionOpen; }
  // Whether the session of the camera of that identity is the one open.
  bool IsOpen(const QString& id) const { return m_sessionOpen && m_model && m_openId == id; }
  const QString& OpenId() const { return m_openId; }
  // The camera opened last; null before any.
  sdk::CameraRef OpenCamera() const;
  // The camera fired first of a pair shot together keeps its session while the next one opens
  // its own; ClosePartner() closes it once the pair is settled.
  void KeepAsPartner();
  void ClosePartner();
  // The camera of that identity shut down or lost its connection: only its own session closes.
  void ShutDown(const QString& id);
  // Every session closes (the way out).
  void CloseAll();
  // Lets go of the cameras' objects once their handlers were taken back.
  void DropModels();

 private:
  Link* LinkFor(const QString& id);
  void NameCameras();
  QString Problem(const QStringList& ids) const;
  QString CameraOnPort(const QString& id) const;

  sdk::ICameraSdk& m_sdk;
  CaptureSession* m_session;
  camera::Handlers m_handlers;
  std::function<bool()> m_invert;

  unsigned m_count = 0;
  QStringList m_ids;   // identity of each listed camera that can be used, in list order
  QStringList m_rows;  // the list's rows as the window shows them
  // The cameras bound to the two sides, by identity (empty: the side is free). A camera keeps
  // its side while it is away and when it comes back on any port; a new camera takes a free
  // side; only Refresh frees the side of a camera that is away. "Invert" chooses which of the
  // two shoots the left page.
  std::array<QString, 2> m_pair;
  // Cameras listed that cannot be used now (held by another program, no permission, still being
  // opened): their names, ports and why.
  struct Unusable {
    QString name, port;
    sdk::Error code;
  };
  std::vector<Unusable> m_unusable;
  QString m_problem;  // why no shot may start until the cameras are back; empty: none
  // The two cameras known by their ports only whose sides the operator is asked for, as the
  // sides were bound when asked; empty while no such question is open.
  std::array<QString, 2> m_sidesAsked;
  bool m_listed = false;  // listed once; later listings name what changed
  // The cameras known, by identity: each kept while anything may name it or hear from it.
  std::map<QString, std::unique_ptr<Link>> m_links;
  std::unique_ptr<CCameraModel> m_model;  // the camera opened last
  QString m_openId;
  bool m_sessionOpen = false;
  // The camera fired first of a pair shot together, whose session stays open until the pair is
  // settled.
  std::unique_ptr<CCameraModel> m_partnerModel;
  QString m_partnerId;
};

}  // namespace capture
