// Paginor Capture. The About box: version, a picture strip, system requirements and cameras.
#include "app/AboutDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QStringList>

#include "ui/DialogTemplate.h"
#include "controls/XTargetButton.h"
#include "resources/ResourceIds.h"
#include "resources/Templates.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  dlg::Factories factories;  // the template's target button, icon and picture strip
  RegisterTargetButton(factories);
  res::RegisterPictures(factories);
  const dlg::BuiltDialog built = dlg::Build(this, res::AboutDialogTemplate(), factories);
  m_btnOK = built.Item<CXTargetButton>(res::IDC_ABOUT_OK);
  m_btnCancel = built.Item<QPushButton>(res::IDC_ABOUT_CANCEL);
  m_stcDescription = built.Item<QLabel>(res::IDC_DESCRIPTION);
  // The requirements are a column of lines read from the top.
  m_stcDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  connect(m_btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

CAboutDlg::~CAboutDlg() = default;

QString CAboutDlg::DescriptionText() {
  const QString rule(80, QLatin1Char('-'));
  const QStringList lines = {
      QStringLiteral("Windows Requirement"),
      rule,
      QStringLiteral("OS\t\t | Windows 2000, XP (Home / Professional)"),
      QStringLiteral("Memory\t\t | 128 MB or more (256 MB or more when using XP)"),
      QStringLiteral("Hard disk\t | 50 MB or more available storage"),
      QStringLiteral("Interface\t | USB2.0 or IEEE1394"),
      QStringLiteral("\nSupported Cameras"),
      rule,
      QStringLiteral("Supports models beginning from the EOS 1D MarkII."),
      QStringLiteral("The following models are supported as of May 2007."),
      QStringLiteral("-EOS 1D Mark II"),
      QStringLiteral("-EOS 20D"),
      QStringLiteral("-EOS 1Ds Mark II"),
      QStringLiteral("-EOS Kiss Digital N/350D/REBEL XT"),
      QStringLiteral("-EOS 5D"),
      QStringLiteral("-EOS 1D Mark II N"),
      QStringLiteral("-EOS 30D"),
      QStringLiteral("-EOS Kiss Digital X/400D/REBEL XTi"),
      QStringLiteral("-EOS 1D Mark III/1Ds Mark III"),
      QStringLiteral("-EOS 40D"),
      QStringLiteral("-EOS DIGITAL REBEL Xsi/450D/ Kiss X2"),
  };
  return lines.join(QLatin1Char('\n'));
}

void CAboutDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  m_stcDescription->setText(DescriptionText());
}
