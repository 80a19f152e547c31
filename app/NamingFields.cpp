// Paginor Capture. The main window's name fields.
#include "app/NamingFields.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>

#include "camera/FileStream.h"
#include "capture/CaptureSession.h"
#include "capture/FileNaming.h"

// Keeps the name fields free of characters the filters remove, shows the file name they make, and
// moves the start number past pages already in the folder. Once Connect() has run, each change of
// text goes through OnEditChanged(), which filters it, refreshes the sample and, unless the start
// number itself changed, calls SkipSavedPages(). That may write a new start number, which comes
// back through OnEditChanged() and ends there.
NamingFields::NamingFields(const Edits& edits, capture::CaptureSession& session, QObject* parent)
    : QObject(parent), m_edits(edits), m_session(session) {}

void NamingFields::Connect() {
  const auto follow = [this](QLineEdit* edit, QString& last) {
    // The reference is to one of this object's own members, and the object is also the
    // connection's context, so the handler cannot outlast the text it remembers.
    connect(edit, &QLineEdit::textChanged, this,
            [this, edit, &last] { OnEditChanged(edit, last); });
  };
  follow(m_edits.prefix, m_lastPrefix);
  follow(m_edits.digit, m_lastDigit);
  follow(m_edits.start, m_lastStart);
  follow(m_edits.suffix, m_lastSuffix);
  connect(m_edits.format, &QComboBox::currentIndexChanged, this, &NamingFields::UpdateSample);
}

void NamingFields::UpdateSample() {
  m_edits.sample->setText(naming::BuildFileName(m_edits.prefix->text(), m_edits.digit->text(),
                                                m_edits.start->text(), m_edits.suffix->text(),
                                                m_edits.format->currentIndex()));
}

QString NamingFields::PageFileName(int number) const {
  return naming::BuildFileName(m_edits.prefix->text(), m_edits.digit->text(),
                               QString::asprintf("%d", number), m_edits.suffix->text(),
                               m_edits.format->currentIndex());
}

void NamingFields::OnEditChanged(QLineEdit* edit, QString& lastText) {
  const QString text = edit->text();
  if (text != lastText) {
    const auto filter = [](const QString& t) {
      return naming::FilterCommandKeys(naming::RemoveControlCharacters(t));
    };
    // Stored before setText() below, which raises textChanged again: the nested call then finds
    // the text equal to the last one and does not filter twice.
    lastText = filter(text);
    // Only a text that lost characters is written back, so the edit keeps its undo history; the
    // caret then stays where the operator typed, moved back by what was removed before it.
    if (lastText != text) {
      // If the second of four characters is removed and the caret stood after the third, the
      // filtered left part has two characters, and the caret goes to 2.
      const int caret = static_cast<int>(filter(text.left(edit->cursorPosition())).size());
      edit->setText(lastText);
      edit->setCursorPosition(caret);
    }
  }
  UpdateSample();
  // A search here on the start number's own change could replace a number while the operator is
  // typing it.
  if (edit != m_edits.start) SkipSavedPages();
}

void NamingFields::SkipSavedPages(bool folderChosen) {
  const QString folder = m_edits.folder->text();
  if (!QDir::isAbsolutePath(folder)) return;
  const QDir dir(folder);
  if (!dir.exists()) return;
  camera::FileStream::RemoveStaleTemporaryFiles(folder.toStdString());
  const int start = naming::IntegerValue(m_edits.start->text());
  // For a newly chosen folder the search begins at 1, so the number can also fall, as from 40 to 1
  // in a folder without pages. Otherwise it begins at the present number.
  const int next = naming::NextFreeNumber(
      dir.entryList(QDir::Files | QDir::Hidden), m_edits.prefix->text(), m_edits.digit->text(),
      m_edits.suffix->text(), m_edits.format->currentIndex(), folderChosen ? 1 : start);
  if (next == start) return;
  m_edits.start->setText(QString::asprintf("%d", next));
  if (next == 1) {
    m_session.Note(
        QStringLiteral("No pages in this folder yet: the next page is %1").arg(PageFileName(1)));
    return;
  }
  // The status line is short: the sample beside it shows the next page's name.
  m_session.Note(QStringLiteral("Folder holds pages up to %1").arg(PageFileName(next - 1)));
}

bool NamingFields::StepStart(int step) {
  const naming::StartStep next =
      naming::StepStartNumber(naming::IntegerValue(m_edits.start->text()), step);
  m_edits.start->setText(QString::asprintf("%d", next.value));
  return next.applied;
}
