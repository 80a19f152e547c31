// Paginor Capture. The Export Book window.
#include "app/ExportDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include "app/WindowSettings.h"
#include "capture/BookJournal.h"
#include "ui/MessageBox.h"

namespace {

// The formats in the list's order, with what the list calls them.
const struct {
  // The combo box is filled from this table row by row, so an index in the box is an index here: 1
  // is the project. ChosenFormat and the constructor's restoring of the saved format both rely on
  // that.
  exports::Format format;
  const char* text;
} kFormats[] = {
    {exports::Format::kBag, "BagIt bag"},
    {exports::Format::kScanTailor, "Page-splitting project (.ScanTailor)"},
    {exports::Format::kPdf, "PDF"},
};

// One hook shared by all the windows, made on first use. StartExport copies it into the task, so
// the exporting thread never reads this variable.
ExportDlg::FileHook& Hook() {
  static ExportDlg::FileHook hook;
  return hook;
}

const QString kFormatKey = QStringLiteral("Export/format");
const QString kDestinationKey = QStringLiteral("Export/destination");
const QString kBesideKey = QStringLiteral("Export/projectBesidePages");
// The command line's export reads this one too.
const QString kOrganizationKey = QStringLiteral("Export/sourceOrganization");

}  // namespace

// Builds the widgets, fills them from the settings and only then connects the signals, so
// restoring a choice does not set off UpdateFields halfway; the call at the end sets the fields
// once for everything restored. Widgets made without a parent get theirs from the layouts, which
// then own them through the window.
ExportDlg::ExportDlg(std::function<QString()> bookFolder, QWidget* parent)
    : QDialog(parent), m_bookFolder(std::move(bookFolder)) {
  setObjectName(QStringLiteral("exportDialog"));
  setWindowTitle(QStringLiteral("Export Book"));
  tasks::Options lane;
  lane.name = QStringLiteral("export");
  // A queue of the window's own, so that the destructor can stop it without touching other work.
  m_lane = std::make_unique<tasks::Queue>(lane);

  m_format = new QComboBox;
  m_format->setObjectName(QStringLiteral("exportFormat"));
  for (const auto& f : kFormats) m_format->addItem(QString::fromUtf8(f.text));
  m_destination = new QLineEdit;
  m_destination->setObjectName(QStringLiteral("exportDestination"));
  m_destination->setMinimumWidth(fontMetrics().averageCharWidth() * 48);
  m_browse = new QPushButton(QStringLiteral("..."));
  m_browse->setObjectName(QStringLiteral("exportBrowse"));
  m_beside = new QCheckBox(QStringLiteral("Beside the book's pages"));
  m_beside->setObjectName(QStringLiteral("exportBeside"));
  m_organization = new QLineEdit;
  m_organization->setObjectName(QStringLiteral("exportOrganization"));
  auto* destination = new QHBoxLayout;
  destination->addWidget(m_destination, 1);
  destination->addWidget(m_browse);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Format:"), m_format);
  form->addRow(QStringLiteral("Into the folder:"), destination);
  form->addRow(QString(), m_beside);
  form->addRow(QStringLiteral("The bag's organisation:"), m_organization);

  m_progress = new QProgressBar;
  m_progress->setObjectName(QStringLiteral("exportProgress"));
  m_progress->setRange(0, 100);
  m_progress->setValue(0);
  m_result = new QLabel;
  m_result->setObjectName(QStringLiteral("exportResult"));
  m_result->setWordWrap(true);
  m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_problems = new QListWidget;
  m_problems->setObjectName(QStringLiteral("exportProblems"));
  m_problems->setVisible(false);

  m_export = new QPushButton(QStringLiteral("Export"));
  m_export->setObjectName(QStringLiteral("exportStart"));
  m_export->setDefault(true);
  m_cancel = new QPushButton(QStringLiteral("Cancel"));
  m_cancel->setObjectName(QStringLiteral("exportCancel"));
  m_close = new QPushButton(QStringLiteral("Close"));
  m_close->setObjectName(QStringLiteral("exportClose"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_export);
  buttons->addWidget(m_cancel);
  buttons->addWidget(m_close);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(m_progress);
  layout->addWidget(m_result);
  layout->addWidget(m_problems, 1);
  layout->addLayout(buttons);

  const std::unique_ptr<QSettings> settings = prefs::OpenSettings();
  // FormatOf gives nothing for a name it does not know. The box then stays at its first row, the
  // bag.
  const std::optional<exports::Format> format =
      exports::FormatOf(settings->value(kFormatKey).toString());
  for (int i = 0; i < int(std::size(kFormats)); ++i) {
    if (format && kFormats[i].format == *format) m_format->setCurrentIndex(i);
  }
  m_destination->setText(settings->value(kDestinationKey).toString());
  // Checked unless the settings say otherwise: without a saved choice, a project goes beside the
  // pages.
  m_beside->setChecked(settings->value(kBesideKey, true).toBool());
  m_organization->setText(settings->value(kOrganizationKey).toString());

  connect(m_format, &QComboBox::currentIndexChanged, this, &ExportDlg::UpdateFields);
  connect(m_beside, &QCheckBox::toggled, this, &ExportDlg::UpdateFields);
  connect(m_browse, &QPushButton::clicked, this, &ExportDlg::ChooseDestination);
  connect(m_export, &QPushButton::clicked, this, &ExportDlg::StartExport);
  connect(m_cancel, &QPushButton::clicked, this, &ExportDlg::CancelExport);
  connect(m_close, &QPushButton::clicked, this, &ExportDlg::reject);
  UpdateFields();
}

// Takes effect with the next export started; one already running keeps the copy it was given.
void ExportDlg::SetFileHook(FileHook hook) { Hook() = std::move(hook); }

ExportDlg::~ExportDlg() {
  // The export looks at its flag between files and while it writes: it removes what it wrote
  // and ends. One whose disk does not answer is left to end on its own; it holds only copies.
  m_lane->Stop(kCancelBoundMs);
}

exports::Format ExportDlg::ChosenFormat() const {
  const int index = m_format->currentIndex();
  // The box's index is -1 when nothing is selected, which must not reach the table; the bag stands
  // in for it.
  return index >= 0 && index < int(std::size(kFormats)) ? kFormats[index].format
                                                        : exports::Format::kBag;
}

// The project alone may go beside the pages; the organisation is the bag's alone. Nothing is
// changed while an export runs.
void ExportDlg::UpdateFields() {
  const bool project = ChosenFormat() == exports::Format::kScanTailor;
  m_format->setEnabled(!m_running);
  m_beside->setVisible(project);
  m_beside->setEnabled(!m_running);
  // The destination is needless in one case only, a project with the box checked. A bag takes the
  // folder even while the hidden box is still checked.
  const bool folder = !(project && m_beside->isChecked());
  m_destination->setEnabled(folder && !m_running);
  m_browse->setEnabled(folder && !m_running);
  m_organization->setEnabled(ChosenFormat() == exports::Format::kBag && !m_running);
  m_export->setEnabled(!m_running);
  m_cancel->setEnabled(m_running);
}

void ExportDlg::ChooseDestination() {
  const QUrl chosen = ui::ChooseFolder(this, QStringLiteral("Choose the folder to export into"),
                                       m_destination->text());
  // A dismissed chooser gives an empty URL and leaves the text as it was. A place that is not a
  // local folder is ignored as well, since the field holds a plain path.
  if (!chosen.isEmpty() && chosen.isLocalFile()) m_destination->setText(chosen.toLocalFile());
}

void ExportDlg::SaveChoices() const {
  const std::unique_ptr<QSettings> settings = prefs::OpenSettings();
  // The format is saved by name and not by its index, so the rows of kFormats can be reordered
  // without changing what a saved choice means.
  settings->setValue(kFormatKey, exports::FormatName(ChosenFormat()));
  settings->setValue(kDestinationKey, m_destination->text());
  settings->setValue(kBesideKey, m_beside->isChecked());
  settings->setValue(kOrganizationKey, m_organization->text());
}

// Checks that a book is open, saves the choices, copies all the export needs out of the widgets
// and submits the task. From there the export ends in OnExportEnded, through the task's done or
// through CancelExport. The refusal without a book returns before anything is saved and emits no
// finished signal.
void ExportDlg::StartExport() {
  if (m_running) return;
  m_problems->clear();
  m_problems->setVisible(false);
  // Asked at each press and not kept, as another book may have been opened while the window stood.
  const QString folder = m_bookFolder ? m_bookFolder() : QString();
  if (folder.isEmpty()) {
    m_result->setText(
        QStringLiteral("An export needs a book: open one with File > Open Book. Nothing was "
                       "exported."));
    return;
  }
  // Saved before the export runs, so the choices are remembered even when it fails or is
  // cancelled.
  SaveChoices();
  const exports::Format format = ChosenFormat();
  exports::Options options;
  const bool beside = format == exports::Format::kScanTailor && m_beside->isChecked();
  // An empty folder asks for the project beside the book's pages. The text in the field is left
  // alone, so it is there again when the box is unchecked.
  options.to = beside ? QString() : m_destination->text().trimmed();
  options.sourceOrganization = m_organization->text().trimmed();
  bool ok = false;
  const int ppi = prefs::OpenSettings()->value(QStringLiteral("Export/resolution")).toInt(&ok);
  // Same range as on the command line; a value outside it leaves the default of Options standing.
  if (ok && ppi >= 1 && ppi <= book::kMaxPixelsPerInch) options.defaultPixelsPerInch = ppi;

  // Must be set before UpdateFields, which reads it to lock the fields and enable Cancel.
  m_running = true;
  m_progress->setValue(0);
  m_result->setText(QStringLiteral("Exporting %1…")
                        .arg(QFileInfo(exports::ExportName(format, folder)).fileName()));
  UpdateFields();
  tasks::Request request;
  request.name = QStringLiteral("export");
  request.owner = this;
  request.progress = [this](int percent) { m_progress->setValue(percent); };
  // The task holds copies only: it may outlive the window by the bound of its stop.
  auto result = std::make_shared<exports::Result>();
  // The lambda is mutable because it completes its own copy of the options: the cancel flag and
  // the progress callback need the run, which exists only once the task starts.
  request.work = [format, folder, options, result, hook = Hook()](tasks::Run& run) mutable {
    options.cancel = run.Token().Flag();
    // Captures run and hook by reference, which holds because Export is called within this same
    // lambda and both outlive that call.
    options.progress = [&run, &hook](int done, int total) {
      if (hook) hook(run.Token());
      // Whole percent, rounded down: 3 of 8 files gives 37. A total of 0 reports 0 instead of
      // dividing by it.
      run.Progress(total > 0 ? done * 100 / total : 0);
    };
    *result = exports::Export(format, folder, options);
  };
  request.done = [this, result] { OnExportEnded(*result); };
  // The handle is kept for CancelExport and reject, which have no other way to reach the task.
  m_task = m_lane->Submit(std::move(request));
}

void ExportDlg::CancelExport() {
  if (!m_running) return;
  // This only asks. A running export ends later, and until then m_running stays true and the
  // fields stay locked.
  m_task.Cancel();
  m_result->setText(QStringLiteral("Cancelling the export…"));
  if (m_task.Dropped()) {
    // It had not started: it never runs, and nothing of it was written.
    exports::Result result;
    result.cancelled = true;
    result.error = QStringLiteral("The export was cancelled; nothing was written.");
    // A dropped task does not come back through done, so the ending is delivered here; without it
    // the window would stay locked.
    OnExportEnded(result);
  }
}

void ExportDlg::OnExportEnded(const exports::Result& result) {
  // Cleared before the fields are updated and before finished is emitted, so that a slot sees
  // Running() false and can start another export.
  m_running = false;
  UpdateFields();
  if (result.Ok()) {
    // Set outright, as the last progress report need not have been 100.
    m_progress->setValue(100);
    m_result->setText(
        QStringLiteral("The book was exported to %1.").arg(QDir::toNativeSeparators(result.path)));
  } else {
    m_progress->setValue(0);
    m_result->setText(result.error);
    // As Verify Book lists them: the problems, not the notes that leave a book whole (a manifest
    // the next opening rewrites).
    for (const book::Problem& problem : result.problems) {
      if (!problem.note) m_problems->addItem(problem.text);
    }
    // Shown only when something is listed: a failure whose problems are all notes leaves the list
    // hidden.
    m_problems->setVisible(m_problems->count() > 0);
  }
  emit finished(result);
}

// Closing the window (Close, Escape, its title bar's button) during an export cancels it: the
// window goes once the export has removed what it wrote, or the bound has passed.
void ExportDlg::reject() {
  if (m_running) {
    m_task.Cancel();
    // Blocks the GUI thread, for kCancelBoundMs at most. The window closes after that whether or
    // not the export has ended.
    m_task.Wait(kCancelBoundMs);
  }
  QDialog::reject();
}
