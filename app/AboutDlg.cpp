// Paginor Capture. The About box: version, a picture strip, system requirements and cameras.
#include "app/AboutDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QStringList>

#include "ui/DialogTemplate.h"
#include "controls/XTargetButton.h"
#include "resources/ResourceIds.h"
#include "resources/Templates.h"

// Sets up a modal box whose controls come from a dialog template. The constructor fills the
// factories first, because Build is handed them to make the template's own kinds of control, then
// fetches the controls by resource id and ties the buttons to accept and reject. The description
// is not written here: showEvent takes it from DescriptionText, so Description() gives a label
// without that text until the box is first shown.
CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  dlg::Factories factories;  // the template's target button, icon and picture strip
  RegisterTargetButton(factories);
  res::RegisterPictures(factories);
  const dlg::BuiltDialog built = dlg::Build(this, res::AboutDialogTemplate(), factories);
  // These pointers are used below without a check, so the template must hold each id, with a
  // control of the type asked for.
  m_btnOK = built.Item<CXTargetButton>(res::IDC_ABOUT_OK);
  m_btnCancel = built.Item<QPushButton>(res::IDC_ABOUT_CANCEL);
  m_stcDescription = built.Item<QLabel>(res::IDC_DESCRIPTION);
  // The version the program says on its command line, too (--version).
  built.Item<QLabel>(res::IDC_ABOUT_VERSION)
      ->setText(QStringLiteral("Paginor Capture Version %1").arg(QStringLiteral(PAGINOR_VERSION)));
  // The requirements are a column of lines read from the top.
  m_stcDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  connect(m_btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

CAboutDlg::~CAboutDlg() = default;

QString CAboutDlg::DescriptionText() {
  const QString rule(80, QLatin1Char('-'));
  // The line feed that opens the cameras heading adds to the one join puts before it, which leaves
  // an empty line between the two sections.
  const QStringList lines = {
      QStringLiteral("System Requirement"),
      rule,
      QStringLiteral("OS\t\t | Linux with an X11 desktop (Debian 12 or later)"),
      QStringLiteral("Memory\t\t | 512 MB or more"),
      QStringLiteral("Hard disk\t | 50 MB, and the room of every page the book will hold"),
      QStringLiteral("Interface\t | USB 2.0 or later: a port for each camera"),
      QStringLiteral("\nSupported Cameras"),
      rule,
      QStringLiteral("Cameras that libgphoto2 can shoot with over the cable (remote capture)."),
      QStringLiteral("Two bodies of one model are best; each should have a serial number."),
      QStringLiteral("To find out whether a body is supported, connect it, switch it on and run:"),
      QStringLiteral("-gphoto2 --auto-detect\t(the body must be listed)"),
      QStringLiteral("-gphoto2 --abilities\t(its capture choices must include Image)"),
      QStringLiteral("The models libgphoto2 knows: gphoto2 --list-cameras"),
      QStringLiteral("Cameras that a desktop's file manager has opened are busy: close them there."),
      QStringLiteral("Without cameras the program runs on its simulated pair:"),
      QStringLiteral("-paginor-capture --simulate"),
  };
  return lines.join(QLatin1Char('\n'));
}

// Replaces whatever the label held, also when a minimised window comes back; the text is fixed, so
// a repeat does no harm.
void CAboutDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  m_stcDescription->setText(DescriptionText());
}
