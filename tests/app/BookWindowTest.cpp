// Paginor Capture tests. A book in the main window: started from the command line's folder, its
// pages journaled as they are shot and shown in the strip, a spread chosen in the strip taken
// again by Double Replace under its own names, and the book resumed by the next run.
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenuBar>
#include <QProcess>
#include <QSet>

#include "Fixture.h"
#include "capture/Book.h"
#include "capture/BookJournal.h"
#include "display/KviewCtrl.h"
#include "display/PageStrip.h"
#include "tests/Process.h"
#include "tests/logic/BookTestFiles.h"
#include "ui/MessageBox.h"

namespace {

class BookWindow : public MainWindowTest {
 protected:
  QString m_error;
  static QByteArray Sha(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
  }
  // The journal's page lines, in order.
  std::vector<QJsonObject> PageLines() const {
    std::vector<QJsonObject> lines;
    QFile f(PagePath(book::kJournalName));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    for (const QByteArray& line : f.readAll().split('\n')) {
      const QJsonObject o = QJsonDocument::fromJson(line).object();
      if (o.contains("file") && o.contains("sha256")) lines.push_back(o);
    }
    return lines;
  }
};

// Every page shot gets its journal line (with the bytes' own hash) and its place in the strip;
// the manifest is one the system's own sha256sum accepts.
TEST_F(BookWindow, PagesAreJournaledAndShownInTheStrip) {
  OpenBook();
  for (int pair = 0; pair < 3; ++pair) Pair();
  const std::vector<QJsonObject> lines = PageLines();
  ASSERT_EQ(lines.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    const QString file = QString::asprintf("%04d.JPG", i + 1);
    EXPECT_EQ(lines[i]["file"].toString(), file);
    EXPECT_EQ(lines[i]["side"].toString(), i % 2 ? "right" : "left");
    EXPECT_EQ(lines[i]["kind"].toString(), "pair");
    EXPECT_EQ(lines[i]["sha256"].toString().toLatin1(), Sha(PagePath(file)));
    EXPECT_EQ(lines[i]["serial"].toString(), i % 2 ? "SIM00002" : "SIM00001");
  }
  // The manifest follows within a moment, written by the book's own thread.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Bytes(PagePath(book::kManifestName)).count('\n') == 6; }, 5000));
  QProcess sum;
  sum.setWorkingDirectory(m_dir.path());
  sum.start("sha256sum", {"-c", "--quiet", book::kManifestName});
  ASSERT_TRUE(sum.waitForFinished(10000));
  EXPECT_EQ(sum.exitCode(), 0) << sum.readAllStandardOutput().toStdString();

  PageStrip* strip = m_dlg->Strip();
  EXPECT_TRUE(strip->isVisible());
  EXPECT_EQ(strip->SpreadCount(), 3);
  EXPECT_TRUE(m_dlg->windowTitle().contains("6 pages")) << m_dlg->windowTitle().toStdString();
  EXPECT_TRUE(book::Whole(book::Verify(m_dir.path())));
}

// Spread 3 of 10 chosen in the strip and Double Replace pressed: exactly pages 5 and 6 are
// written again, journaled as replaces with their earlier hashes; the next Enter goes on at 21.
TEST_F(BookWindow, AChosenSpreadIsReshotUnderItsOwnNames) {
  OpenBook();
  for (int pair = 0; pair < 10; ++pair) Pair();
  std::map<QString, QByteArray> before;
  for (int page = 1; page <= 20; ++page) {
    const QString file = QString::asprintf("%04d.JPG", page);
    before[file] = Sha(PagePath(file));
  }
  PageStrip* strip = m_dlg->Strip();
  ASSERT_EQ(strip->SpreadCount(), 10);
  strip->ChooseSpread(2);
  QTest::mouseClick(strip, Qt::LeftButton, {}, strip->SpreadRect(2).center());
  ASSERT_EQ(strip->ChosenSpread(), 2);

  Press(Qt::Key_Minus, Qt::KeypadModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Sha(PagePath("0006.JPG")) != before["0006.JPG"]; },
                              8000));
  ASSERT_TRUE(WaitReady());
  for (int page = 1; page <= 20; ++page) {
    const QString file = QString::asprintf("%04d.JPG", page);
    if (page == 5 || page == 6) {
      EXPECT_NE(Sha(PagePath(file)), before[file]) << file.toStdString();
    } else {
      EXPECT_EQ(Sha(PagePath(file)), before[file]) << file.toStdString();
    }
  }
  const std::vector<QJsonObject> lines = PageLines();
  ASSERT_EQ(lines.size(), 22u);
  // Each page's line is written as its file is committed: the two may come in either order.
  EXPECT_EQ(QSet<QString>({lines[20]["file"].toString(), lines[21]["file"].toString()}),
            QSet<QString>({"0005.JPG", "0006.JPG"}));
  for (const QJsonObject& line : {lines[20], lines[21]}) {
    EXPECT_EQ(line["kind"].toString(), "replace");
    EXPECT_EQ(line["previous_sha256"].toString().toLatin1(), before[line["file"].toString()]);
  }
  EXPECT_EQ(Text(res::IDC_START), "21");

  // Escape returns to the newest pair; Enter goes on with the next new pages.
  Press(Qt::Key_Escape);
  EXPECT_EQ(strip->ChosenSpread(), -1);
  Pair();
  EXPECT_TRUE(QFileInfo::exists(PagePath("0022.JPG")));
  EXPECT_EQ(Sha(PagePath("0020.JPG")), before["0020.JPG"]);
  EXPECT_TRUE(book::Whole(book::Verify(m_dir.path())));
}

// The strip from the keyboard. F6 takes the keyboard into it from a name field; the arrows, Home
// and End move its frame and choose nothing; Enter chooses the framed spread (the viewers show
// it) and never shoots, pressed again or on the keypad; Ctrl+L then retakes the chosen spread's
// left page and leaves the keyboard on Capture. F6 again, or Escape, gives the keyboard back where
// it was and keeps the choice; the strip hiding with the keyboard gives it back too.
TEST_F(BookWindow, ASpreadIsChosenAndReshotFromTheKeyboard) {
  OpenBook();
  for (int pair = 0; pair < 5; ++pair) Pair();
  PageStrip* strip = m_dlg->Strip();
  ASSERT_EQ(strip->SpreadCount(), 5);
  QLineEdit* prefix = Edit(res::IDC_PREFIX);
  prefix->setFocus();
  Press(Qt::Key_F6);
  ASSERT_EQ(m_dlg->focusWidget(), strip);
  EXPECT_EQ(strip->KeyboardSpread(), 4);
  const struct {
    Qt::Key key;
    int spread;
  } moves[] = {{Qt::Key_Left, 3}, {Qt::Key_Up, 2},    {Qt::Key_Home, 0}, {Qt::Key_Left, 0},
               {Qt::Key_End, 4},  {Qt::Key_Right, 4}, {Qt::Key_Left, 3}, {Qt::Key_Down, 4},
               {Qt::Key_Home, 0}, {Qt::Key_Right, 1}, {Qt::Key_Right, 2}};
  for (const auto& m : moves) {
    Press(m.key);
    EXPECT_EQ(strip->KeyboardSpread(), m.spread) << "key " << m.key;
    EXPECT_EQ(strip->ChosenSpread(), -1);
  }
  std::map<QString, QByteArray> before;
  for (int page = 1; page <= 10; ++page) {
    const QString file = QString::asprintf("%04d.JPG", page);
    before[file] = Sha(PagePath(file));
  }
  m_rig->ClearCalls();
  const auto viewer = [&](int id) { return Ctl<CKviewctrl1>(id)->DisplayedFile(); };
  for (const Qt::KeyboardModifiers modifiers : {Qt::NoModifier, Qt::KeypadModifier}) {
    Press(modifiers ? Qt::Key_Enter : Qt::Key_Return, modifiers);
    EXPECT_EQ(strip->ChosenSpread(), 2);
    EXPECT_EQ(m_dlg->focusWidget(), strip);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return viewer(res::IDC_LEFT_VIEW) == PagePath("0005.JPG") &&
                 viewer(res::IDC_RIGHT_VIEW) == PagePath("0006.JPG");
        },
        5000))
        << viewer(res::IDC_LEFT_VIEW).toStdString();
  }
  QTest::qWait(100);
  EXPECT_FALSE(m_dlg->Session().Shot().InFlight());
  const std::vector<std::string> calls = m_rig->Calls();
  EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const std::string& call) {
    return call.rfind("SendCommand", 0) == 0;
  }));
  EXPECT_EQ(Text(res::IDC_START), "11");

  Press(Qt::Key_L, Qt::ControlModifier);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return Sha(PagePath("0005.JPG")) != before["0005.JPG"]; }, 8000));
  ASSERT_TRUE(WaitReady());
  for (const auto& [file, sha] : before) {
    EXPECT_EQ(Sha(PagePath(file)) != sha, file == "0005.JPG") << file.toStdString();
  }
  QWidget* capture = m_dlg->Control(res::IDC_CAPTURE);
  EXPECT_EQ(m_dlg->focusWidget(), capture);
  EXPECT_EQ(Text(res::IDC_START), "11");

  // Back in the strip, the frame on the chosen spread; Escape leaves the choice, and Escape on
  // the window then clears it as ever.
  Press(Qt::Key_F6);
  ASSERT_EQ(m_dlg->focusWidget(), strip);
  EXPECT_EQ(strip->KeyboardSpread(), 2);
  Press(Qt::Key_Escape);
  EXPECT_EQ(m_dlg->focusWidget(), capture);
  EXPECT_EQ(strip->ChosenSpread(), 2);
  Press(Qt::Key_Escape);
  EXPECT_EQ(strip->ChosenSpread(), -1);

  prefix->setFocus();
  Press(Qt::Key_F6);
  ASSERT_EQ(m_dlg->focusWidget(), strip);
  Press(Qt::Key_F6);
  EXPECT_EQ(m_dlg->focusWidget(), prefix);
  Press(Qt::Key_F6);
  ASSERT_EQ(m_dlg->focusWidget(), strip);
  m_dlg->MenuBar()->findChild<QAction*>(QStringLiteral("cmd%1").arg(res::ID_SHOW_STRIP))->trigger();
  ASSERT_FALSE(strip->isVisible());
  EXPECT_EQ(m_dlg->focusWidget(), prefix);
  Press(Qt::Key_F6);
  EXPECT_EQ(m_dlg->focusWidget(), prefix);
  EXPECT_EQ(Text(res::IDC_STATUS), "The page strip is hidden: show it with View > Page Strip.");
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
}

// The next run opens the book it ended with, and goes on where the book stands.
TEST_F(BookWindow, TheNextRunResumesTheBook) {
  OpenBook();
  for (int pair = 0; pair < 2; ++pair) Pair();
  m_dlg.reset();
  m_rig.reset();

  Open();  // no --book: the book remembered from the last run
  EXPECT_EQ(QDir::cleanPath(Text(res::IDC_TARGET_FOLDER)), QDir::cleanPath(m_dir.path()));
  EXPECT_EQ(Text(res::IDC_START), "5");
  EXPECT_EQ(m_dlg->Strip()->SpreadCount(), 2);
  EXPECT_TRUE(m_dlg->windowTitle().contains("4 pages")) << m_dlg->windowTitle().toStdString();
  Pair();
  EXPECT_EQ(PageLines().size(), 6u);
  EXPECT_TRUE(book::Whole(book::Verify(m_dir.path())));
}

// A book opened again shows its last spread, for the operator to hold against the book on the
// cradle, and its labels name the book's own pages, not the sitting's count.
TEST_F(BookWindow, AResumedBookShowsItsLastSpreadAndNamesItsOwnPages) {
  OpenBook();
  for (int pair = 0; pair < 3; ++pair) Pair();
  m_dlg.reset();
  m_rig.reset();

  Open();  // the book remembered from the last run
  auto* left = Ctl<CKviewctrl1>(res::IDC_LEFT_VIEW);
  auto* right = Ctl<CKviewctrl1>(res::IDC_RIGHT_VIEW);
  EXPECT_EQ(QDir::cleanPath(left->ImageFile()), QDir::cleanPath(PagePath("0005.JPG")));
  EXPECT_EQ(QDir::cleanPath(right->ImageFile()), QDir::cleanPath(PagePath("0006.JPG")));
  EXPECT_TRUE(left->Caption().startsWith("0005.JPG")) << left->Caption().toStdString();
  EXPECT_TRUE(right->Caption().startsWith("0006.JPG")) << right->Caption().toStdString();
  EXPECT_EQ(Text(res::IDC_PAGE_LEFT), "Page 5");
  EXPECT_EQ(Text(res::IDC_PAGE_RIGHT), "Page 6");

  Pair();
  EXPECT_EQ(Text(res::IDC_PAGE_LEFT), "Page 7");
  EXPECT_EQ(Text(res::IDC_PAGE_RIGHT), "Page 8");
  EXPECT_EQ(Text(res::IDC_TOTAL_PAGES), "2");  // the sitting's own count goes on as it did
  EXPECT_TRUE(m_messages.isEmpty());
}

// A spread reshot from the strip is shown while it is chosen; Escape then brings the newest pair
// back, its pictures, captions and labels, not the spread just reshot.
TEST_F(BookWindow, EscapeAfterAStripReshootShowsTheNewestPair) {
  OpenBook();
  for (int pair = 0; pair < 3; ++pair) Pair();
  const QByteArray first = Sha(PagePath("0002.JPG"));
  PageStrip* strip = m_dlg->Strip();
  strip->ChooseSpread(0);
  QTest::mouseClick(strip, Qt::LeftButton, {}, strip->SpreadRect(0).center());
  ASSERT_EQ(strip->ChosenSpread(), 0);
  // The labels name the pages of the spread on show.
  EXPECT_EQ(Text(res::IDC_PAGE_LEFT), "Page 1");
  EXPECT_EQ(Text(res::IDC_PAGE_RIGHT), "Page 2");
  Press(Qt::Key_Minus, Qt::KeypadModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Sha(PagePath("0002.JPG")) != first; }, 8000));
  ASSERT_TRUE(WaitReady());
  auto* left = Ctl<CKviewctrl1>(res::IDC_LEFT_VIEW);
  auto* right = Ctl<CKviewctrl1>(res::IDC_RIGHT_VIEW);
  EXPECT_EQ(QFileInfo(right->ImageFile()).fileName(), "0002.JPG");
  EXPECT_EQ(Text(res::IDC_PAGE_RIGHT), "Page 2");

  Press(Qt::Key_Escape);
  EXPECT_EQ(strip->ChosenSpread(), -1);
  EXPECT_EQ(QFileInfo(left->ImageFile()).fileName(), "0005.JPG");
  EXPECT_EQ(QFileInfo(right->ImageFile()).fileName(), "0006.JPG");
  EXPECT_TRUE(left->Caption().startsWith("0005.JPG")) << left->Caption().toStdString();
  EXPECT_TRUE(right->Caption().startsWith("0006.JPG")) << right->Caption().toStdString();
  EXPECT_EQ(Text(res::IDC_PAGE_LEFT), "Page 5");
  EXPECT_EQ(Text(res::IDC_PAGE_RIGHT), "Page 6");
  Pair();
  EXPECT_EQ(QFileInfo(right->ImageFile()).fileName(), "0008.JPG");
}

// A second window on the same book is refused while the first holds it.
TEST_F(BookWindow, ABookOpenElsewhereIsRefused) {
  std::shared_ptr<book::Book> other(
      book::Book::Open(m_dir.path(), true, "held", book::Naming{}, &m_error));
  ASSERT_TRUE(other);
  OpenBook();
  EXPECT_FALSE(m_dlg->Session().CurrentBook());
  ASSERT_FALSE(m_messages.isEmpty());
  EXPECT_TRUE(m_messages.last().contains("open in another")) << m_messages.last().toStdString();
}

// File > New Book makes the book's folder in the target folder under the name typed; a name that
// cannot be a folder's is refused. File > Open Book on a folder of pages without a book makes it
// one once the operator agrees, its pages taken into the journal as they are.
TEST_F(BookWindow, NewBookAndOpenBookFromTheMenu) {
  Start();
  std::optional<QString> typed = QStringLiteral("../elsewhere");
  ui::SetTextHook([&](QWidget*, const QString&, const QString&) { return typed; });
  Command(res::ID_NEW_BOOK);
  EXPECT_FALSE(m_dlg->Session().CurrentBook());
  ASSERT_FALSE(m_messages.isEmpty());
  EXPECT_TRUE(m_messages.last().contains("cannot be a folder's name")) << m_messages.last().toStdString();

  typed = QStringLiteral("Vol 1");
  Command(res::ID_NEW_BOOK);
  ASSERT_TRUE(m_dlg->Session().CurrentBook());
  const QString vol1 = m_dir.filePath("Vol 1");
  EXPECT_EQ(m_dlg->Session().CurrentBook()->Name(), "Vol 1");
  EXPECT_EQ(QDir::cleanPath(Text(res::IDC_TARGET_FOLDER)), QDir::cleanPath(vol1));
  Press(Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(vol1 + "/0002.JPG"); }, 8000));
  ASSERT_TRUE(WaitReady());
  EXPECT_TRUE(QFileInfo::exists(vol1 + "/" + book::kJournalName));

  // A folder of two pages shot without a book.
  const QString plain = m_dir.filePath("plain");
  ASSERT_TRUE(QDir().mkpath(plain));
  ASSERT_TRUE(QFile::copy(vol1 + "/0001.JPG", plain + "/0001.JPG"));
  ASSERT_TRUE(QFile::copy(vol1 + "/0002.JPG", plain + "/0002.JPG"));
  ui::SetFolderHook([&](QWidget*, const QString&, const QString&) { return QUrl::fromLocalFile(plain); });
  m_answer = false;
  Command(res::ID_OPEN_BOOK);
  ASSERT_FALSE(m_questions.isEmpty());
  EXPECT_TRUE(m_questions.last().contains("holds no book. Make it a book?"));
  EXPECT_EQ(m_dlg->Session().CurrentBook()->Name(), "Vol 1");  // No: the book open stays
  m_answer = true;
  Command(res::ID_OPEN_BOOK);
  ASSERT_TRUE(m_dlg->Session().CurrentBook());
  EXPECT_EQ(QDir::cleanPath(m_dlg->Session().CurrentBook()->Folder()), QDir::cleanPath(plain));
  EXPECT_EQ(m_dlg->Session().CurrentBook()->Pages().size(), 2u);
  EXPECT_EQ(Text(res::IDC_START), "3");
  EXPECT_EQ(m_dlg->Strip()->SpreadCount(), 1);
  ui::SetTextHook({});
  ui::SetFolderHook({});
}

// File > Open Book on the book that is open changes nothing: its lock, its journal and the
// strip go on, and every page shot after it is journaled. A book is let go at once when the
// target folder moves away from it (no finished transfer keeps its lock), and its folder, chosen
// again as a plain target, is never shot into without the book.
TEST_F(BookWindow, TheOpenBookStaysOpenAndItsFolderIsNeverShotWithoutIt) {
  OpenBook();
  Pair();
  const QString lock = PagePath(book::kLockName);
  const book::Book* before = m_dlg->Session().CurrentBook().get();
  ui::SetFolderHook(
      [&](QWidget*, const QString&, const QString&) { return QUrl::fromLocalFile(m_dir.path()); });
  Command(res::ID_OPEN_BOOK);
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
  EXPECT_EQ(m_dlg->Session().CurrentBook().get(), before);
  EXPECT_TRUE(Text(res::IDC_STATUS).contains("is open already"))
      << Text(res::IDC_STATUS).toStdString();
  EXPECT_TRUE(QFileInfo::exists(lock));
  Pair();
  EXPECT_EQ(PageLines().size(), 4u);
  EXPECT_EQ(m_dlg->Strip()->SpreadCount(), 2);

  // Another target folder closes the book, and its lock goes with it.
  const QString other = m_dir.filePath("other");
  ASSERT_TRUE(QDir().mkpath(other));
  Edit(res::IDC_TARGET_FOLDER)->setText(other);
  EXPECT_FALSE(m_dlg->Session().CurrentBook());
  EXPECT_FALSE(QFileInfo::exists(lock));
  // Back to the book's folder as a plain target: Enter takes nothing there.
  Edit(res::IDC_TARGET_FOLDER)->setText(m_dir.path());
  m_messages.clear();
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitReady());
  ASSERT_FALSE(m_messages.isEmpty());
  EXPECT_TRUE(m_messages.last().contains("holds a book that is not open"))
      << m_messages.last().toStdString();
  EXPECT_FALSE(QFileInfo::exists(PagePath("0005.JPG")));
  // Opened again, it goes on with its journal.
  Command(res::ID_OPEN_BOOK);
  ASSERT_TRUE(m_dlg->Session().CurrentBook());
  Pair();
  EXPECT_EQ(PageLines().size(), 6u);
  EXPECT_TRUE(book::Whole(book::Verify(m_dir.path())));
  ui::SetFolderHook({});
}

// The journal replaced behind the book's back (as an editor saves a file): the next pair does not
// count and says so; once its pages are given up, File > Open Book on the same folder opens the
// book afresh from the journal there, and the pages go on with their lines.
TEST_F(BookWindow, OpenBookAgainAfterItsJournalWasReplacedReadsTheJournalThere) {
  OpenBook();
  Pair();
  const QString journal = PagePath(book::kJournalName);
  ASSERT_TRUE(QFile::copy(journal, journal + ".copy"));
  ASSERT_EQ(::rename(QFile::encodeName(journal + ".copy").constData(),
                     QFile::encodeName(journal).constData()),
            0);
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitReady());
  ASSERT_TRUE(m_dlg->Session().Shot().Pending());
  m_answer = true;
  Command(res::ID_GIVE_UP_PENDING);
  ASSERT_FALSE(m_dlg->Session().Shot().Pending());
  ui::SetFolderHook(
      [&](QWidget*, const QString&, const QString&) { return QUrl::fromLocalFile(m_dir.path()); });
  Command(res::ID_OPEN_BOOK);
  ASSERT_TRUE(m_dlg->Session().CurrentBook());
  // The opening read the journal there: the page it lacks is taken into it.
  EXPECT_TRUE(Text(res::IDC_STATUS).contains("0003.JPG was on the disk without a journal line"))
      << Text(res::IDC_STATUS).toStdString();
  // The right camera fires as the left picture arrives, so the right page may have been saved
  // before the journal's refusal came back: then it is taken into the book as well. Else the
  // right page of that spread, never taken, comes first, from its own camera.
  if (!QFileInfo::exists(PagePath("0004.JPG"))) {
    Press(Qt::Key_Return);
    ASSERT_TRUE(WaitFile("0004.JPG") && WaitReady()) << Text(res::IDC_STATUS).toStdString();
    EXPECT_EQ(CameraOf(PagePath("0004.JPG")), "B");
  }
  Pair();
  EXPECT_EQ(FilesInDir().filter(".JPG"),
            QStringList({"0001.JPG", "0002.JPG", "0003.JPG", "0004.JPG", "0005.JPG", "0006.JPG"}));
  EXPECT_EQ(PageLines().size(), 6u);
  EXPECT_TRUE(book::Whole(book::Verify(m_dir.path())));
  ui::SetFolderHook({});
}

// File > New Book while a book is open makes the new book beside it, and says where.
TEST_F(BookWindow, ANewBookGoesBesideTheOpenOne) {
  Start();
  QStringList prompts;
  std::optional<QString> typed = QStringLiteral("Vol 1");
  ui::SetTextHook([&](QWidget*, const QString& prompt, const QString&) {
    prompts << prompt;
    return typed;
  });
  Command(res::ID_NEW_BOOK);
  ASSERT_TRUE(m_dlg->Session().CurrentBook());
  typed = QStringLiteral("Vol 2");
  Command(res::ID_NEW_BOOK);
  ASSERT_TRUE(m_dlg->Session().CurrentBook());
  EXPECT_EQ(QDir::cleanPath(m_dlg->Session().CurrentBook()->Folder()),
            QDir::cleanPath(m_dir.filePath("Vol 2")));
  EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("Vol 1/Vol 2")));
  ASSERT_EQ(prompts.size(), 2);
  EXPECT_TRUE(prompts[1].contains(QDir::cleanPath(m_dir.path()))) << prompts[1].toStdString();
  EXPECT_FALSE(prompts[1].contains("Vol 1")) << prompts[1].toStdString();
  ui::SetTextHook({});
}

// In a book a left page has an odd number: a pair moved onto a right page's number (Page Down) is
// refused and says what to do, and no page is written; Page Up puts it back on the spread.
TEST_F(BookWindow, APairNeverLandsAcrossASpread) {
  OpenBook();
  for (int pair = 0; pair < 3; ++pair) Pair();
  const QByteArray page6 = Bytes(PagePath("0006.JPG"));
  Press(Qt::Key_PageDown);
  ASSERT_EQ(Text(res::IDC_START), "6");
  m_answer = true;  // whatever the operator would answer to shooting over
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitReady());
  ASSERT_FALSE(m_messages.isEmpty());
  EXPECT_TRUE(m_messages.last().contains("0006.JPG is a right page of this book"))
      << m_messages.last().toStdString();
  EXPECT_TRUE(m_questions.isEmpty()) << m_questions.join('|').toStdString();
  EXPECT_EQ(Bytes(PagePath("0006.JPG")), page6);
  EXPECT_FALSE(QFileInfo::exists(PagePath("0007.JPG")));
  EXPECT_EQ(PageLines().size(), 6u);
  Press(Qt::Key_PageUp);
  Pair();
  const std::vector<QJsonObject> lines = PageLines();
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[6]["file"].toString(), "0007.JPG");
  EXPECT_EQ(lines[6]["side"].toString(), "left");
  EXPECT_TRUE(book::Whole(book::Verify(m_dir.path())));
}

// A stop while a pair was on its way left its right page saved and its left one never taken
// (both shot together, the left picture slow): opened again, the book takes the left page first,
// with the left camera, and says so; the numbering then goes on after the spread.
TEST_F(BookWindow, AMissingLeftPageIsTakenFirstWhenTheBookIsOpenedAgain) {
  OpenBook();
  for (int pair = 0; pair < 3; ++pair) Pair();
  m_dlg.reset();
  m_rig.reset();
  // The disk as such a stop leaves it: 0005.JPG neither saved nor journaled.
  ASSERT_TRUE(QFile::remove(PagePath("0005.JPG")));
  QByteArray journal = Bytes(PagePath(book::kJournalName));
  QList<QByteArray> kept;
  for (const QByteArray& line : journal.split('\n'))
    if (!line.contains("\"file\":\"0005.JPG\"")) kept << line;
  QFile out(PagePath(book::kJournalName));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
  out.write(kept.join('\n'));
  out.close();

  OpenBook();
  EXPECT_TRUE(m_dlg->Session().Shot().Pending());
  EXPECT_TRUE(Text(res::IDC_STATUS).contains("0005.JPG, the left page of the last spread"))
      << Text(res::IDC_STATUS).toStdString();
  EXPECT_EQ(Text(res::IDC_START), "7");
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("0005.JPG") && WaitReady()) << Text(res::IDC_STATUS).toStdString();
  EXPECT_EQ(CameraOf(PagePath("0005.JPG")), "A");
  EXPECT_EQ(Text(res::IDC_START), "7");
  Pair();
  EXPECT_TRUE(QFileInfo::exists(PagePath("0008.JPG")));
  EXPECT_TRUE(book::Whole(book::Verify(m_dir.path())));
}

// Both pages shot together, the left picture broken off and the right one saved: Exit says which
// page is not taken and that the next opening takes it first; it does, with the left camera.
TEST_F(BookWindow, ExitWithALeftPagePendingSaysItIsTakenFirstAtTheNextStart) {
  OpenBook();
  Pair();
  m_dlg->Session().SetShootTogether(true);
  ASSERT_EQ(m_rig->ApplyControlLine("fail-download 0 50"), "");
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("0004.JPG") && WaitReady()) << Text(res::IDC_STATUS).toStdString();
  ASSERT_TRUE(m_dlg->Session().Shot().Pending());
  ASSERT_FALSE(QFileInfo::exists(PagePath("0003.JPG")));
  m_messages.clear();
  Command(res::ID_EXIT);
  ASSERT_EQ(m_messages.size(), 1) << m_messages.join('|').toStdString();
  EXPECT_TRUE(m_messages[0].startsWith("0003.JPG was not taken: it is taken first when the book"))
      << m_messages[0].toStdString();
  m_dlg.reset();
  m_rig.reset();

  OpenBook();
  EXPECT_TRUE(Text(res::IDC_STATUS).contains("0003.JPG, the left page of the last spread"))
      << Text(res::IDC_STATUS).toStdString();
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("0003.JPG") && WaitReady()) << Text(res::IDC_STATUS).toStdString();
  EXPECT_EQ(CameraOf(PagePath("0003.JPG")), "A");
  Pair();
  EXPECT_TRUE(QFileInfo::exists(PagePath("0006.JPG")));
  EXPECT_TRUE(book::Whole(book::Verify(m_dir.path())));
}

// File > Verify Book reads every page on a thread of the pool, which the program's end waits for:
// choosing it again stops it, and so does Exit, so that the program is gone within its bound
// however big the book. The book's pages here are 1 GiB each (sparse files: nothing on the disk).
TEST_F(BookWindow, AVerifyStopsWhenChosenAgainAndOnExit) {
  const book::Camera camera{"Virtual Camera A", "SIM00001"};
  book::WriteSparseBook(m_dir.path(), 100, {camera, camera});
  OpenBook();
  ASSERT_TRUE(m_dlg->Session().CurrentBook());

  Command(res::ID_VERIFY_BOOK);
  EXPECT_TRUE(Text(res::IDC_STATUS).startsWith("Verifying the book"))
      << Text(res::IDC_STATUS).toStdString();
  Command(res::ID_VERIFY_BOOK);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Text(res::IDC_STATUS).contains("The verify was stopped"); }, 20000))
      << Text(res::IDC_STATUS).toStdString();
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();

  // Exit while a verify runs: the verify stops, and its thread ends rather than being left to
  // read the whole book.
  Command(res::ID_VERIFY_BOOK);
  ASSERT_EQ(ThreadsNamed("verify"), 1);
  Command(res::ID_EXIT);
  m_dlg.reset();
  EXPECT_TRUE(QTest::qWaitFor([] { return ThreadsNamed("verify") == 0; }, 20000));
}

// File > Open Book on a folder whose journal is not a book's says what is wrong with it, rather
// than offering to make a book there.
TEST_F(BookWindow, OpenBookOnAForeignJournalSaysWhatIsWrong) {
  Start();
  const QString folder = m_dir.filePath("foreign");
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile j(folder + "/" + book::kJournalName);
  ASSERT_TRUE(j.open(QIODevice::WriteOnly));
  j.write("{\"something\":\"else\"}\n");
  j.close();
  ui::SetFolderHook(
      [&](QWidget*, const QString&, const QString&) { return QUrl::fromLocalFile(folder); });
  m_answer = true;
  Command(res::ID_OPEN_BOOK);
  EXPECT_TRUE(m_questions.isEmpty()) << m_questions.join('|').toStdString();
  ASSERT_EQ(m_messages.size(), 1);
  EXPECT_TRUE(m_messages[0].contains("not a Paginor Capture book journal"))
      << m_messages[0].toStdString();
  EXPECT_FALSE(m_dlg->Session().CurrentBook());
  ui::SetFolderHook({});
}

}  // namespace
