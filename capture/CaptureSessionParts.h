// Paginor Capture. What the capture session's files and its sides share and nobody else needs:
// one change of state, and small helpers.
#pragma once

#include <QString>
#include <QStringList>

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
