// Paginor Capture. The main window's settings remembered between runs: the target folder, the
// name fields, the interval, "Invert" and the cameras of the sides, both view modes and the
// window's place and size.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

#include "app/CaptureDlg.h"
#include "app/Commands.h"
#include "app/WindowSettings.h"
#include "capture/FileNaming.h"

// Carries the window's state to and from the settings store in one prefs::WindowSettings record.
// Loading fills the widgets, session and key map, and leaves to the caller what RememberedStart
// holds: the folder note, the geometry result and the book. With no record, the widgets stay as
// they were. Saving gathers the same values again, so a new setting needs a line in both methods.
CCaptureDlg::RememberedStart CCaptureDlg::LoadSettings() {
  RememberedStart start;
  const std::unique_ptr<QSettings> store = prefs::OpenSettings();
  const std::optional<prefs::WindowSettings> s = prefs::Read(*store);
  if (!s) return start;

  // The name fields first: the folder's pages are then counted under their pattern.
  m_edtPrefix->setText(s->prefix);
  m_edtDigit->setText(s->digits);
  m_edtSuffix->setText(s->suffix);
  m_stcIntervalValue->setText(QString::asprintf("%d", s->interval));
  m_chkInvert->setChecked(s->invert);
  m_session->SetRememberedPair(s->cameras);
  m_cboLeftViewMode->setCurrentIndex(s->leftViewMode);
  // setCurrentIndex signals nothing when the index is already current, so the view gets its mode
  // directly.
  ApplyViewMode(m_wndLeftView, s->leftViewMode);
  m_cboRightViewMode->setCurrentIndex(s->rightViewMode);
  ApplyViewMode(m_wndRightView, s->rightViewMode);

  const QString folder = s->targetFolder;
  if (!folder.isEmpty()) {
    // A relative path would be tested against the process's working directory, so it is turned
    // down first.
    if (QDir::isAbsolutePath(folder) && QFileInfo(folder).isDir()) {
      m_edtTargetFolder->setText(folder);
    } else {
      // One arg call fills both places, so a "%2" inside the folder's name is not taken for a
      // placeholder.
      start.note = QStringLiteral("The folder \"%1\" is gone: pages go to %2.")
                       .arg(folder, m_edtTargetFolder->text().isEmpty()
                                        ? QStringLiteral("no folder until one is chosen")
                                        : m_edtTargetFolder->text());
    }
  }
  if (!s->geometry.isEmpty()) start.geometryRestored = restoreGeometry(s->geometry);
  start.book = s->book;
  m_stripWanted = s->stripShown;
  m_keys.SetMap(commands::KeyMap::FromText(s->keys));
  commands::ShowKeys(*m_menuBar, m_keys.Map());
  return start;
}

void CCaptureDlg::SaveSettings() {
  prefs::WindowSettings s;
  s.targetFolder = m_edtTargetFolder->text();
  s.prefix = m_edtPrefix->text();
  s.digits = m_edtDigit->text();
  s.suffix = m_edtSuffix->text();
  s.interval = naming::IntegerValue(m_stcIntervalValue->text());
  s.invert = m_chkInvert->isChecked();
  s.cameras = m_session->Pair();
  s.leftViewMode = m_cboLeftViewMode->currentIndex();
  s.rightViewMode = m_cboRightViewMode->currentIndex();
  s.geometry = saveGeometry();
  // With no book open, the record keeps its default book.
  if (m_session->CurrentBook()) s.book = m_session->CurrentBook()->Folder();
  s.stripShown = m_stripWanted;
  s.keys = m_keys.Map().ToText();
  // The temporary store lives until this statement ends; the QSettings destructor then flushes
  // unsaved changes.
  prefs::Write(*prefs::OpenSettings(), s);
}
