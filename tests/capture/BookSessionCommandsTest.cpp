// Paginor Capture tests. The book session on the rig, without a window: the fields it asks the
// window to set when a book opens (the sides of the book's cameras among them), its figures over a
// book opened again, a refused opening that leaves the open book as it was, and File > Verify
// Book's background run, stopped, finished and outlived.
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QThread>

#include "SessionFixture.h"
#include "capture/Book.h"
#include "capture/BookJournal.h"
#include "capture/BookSession.h"
#include "tests/Process.h"
#include "tests/logic/BookTestFiles.h"

namespace sessiontest {
namespace {

const book::Camera kCameraA{"Virtual Camera A", "SIM00001"};
const book::Camera kCameraB{"Virtual Camera B", "SIM00002"};

struct FlipCase {
  const char* what;
  std::optional<std::array<book::Camera, 2>> journal;
  QString leftNow;
  bool flips;
};

TEST(InvertFlipsForJournal, TurnsTheCamerasOntoTheSidesTheJournalNames) {
  const book::Camera twinA{"Virtual Camera A", "SIM00001"};
  const book::Camera noSerial{"Virtual Camera C", ""};
  const FlipCase cases[] = {
      {"no cameras line", std::nullopt, "SIM00001", false},
      {"the left camera stands where the journal says", std::array{kCameraA, kCameraB}, "SIM00001",
       false},
      {"the journal's right camera shoots the left page", std::array{kCameraA, kCameraB},
       "SIM00002", true},
      {"the journal names them the other way round", std::array{kCameraB, kCameraA}, "SIM00001",
       true},
      {"a camera the journal does not know", std::array{kCameraA, kCameraB}, "SIM00009", false},
      {"both sides under one serial number tell nothing", std::array{kCameraA, twinA}, "SIM00001",
       false},
      {"no camera on the left side now", std::array{kCameraA, noSerial}, "", false},
  };
  for (const FlipCase& c : cases)
    EXPECT_EQ(capture::InvertFlipsForJournal(c.journal, c.leftNow), c.flips) << c.what;
}

class BookSessionCommands : public SessionTest {
 protected:
  void TearDown() override {
    m_books.reset();
    SessionTest::TearDown();
  }

  // The session on the rig, with the book session beside it as the window makes it; the fields
  // are members here, and the changes the book session asks for are applied to them.
  void StartBooks(const sim::Options& options = FastRig()) {
    m_folder = m_dir.path();
    Start(options);
    const auto fields = [this] {
      capture::Fields f;
      f.folder = m_folder;
      f.start = QString::number(m_start);
      f.pageName = [this](int n) { return m_naming.FileName(n); };
      f.invert = m_invert;
      return f;
    };
    m_session->SetFields(fields);
    m_books = std::make_unique<capture::BookSession>(*m_session);
    m_books->SetFields(
        fields, [this] { return m_naming; },
        [this](const capture::BookFieldsChange& change) {
          m_changes.push_back(change);
          if (change.naming) m_naming = *change.naming;
          if (!change.folder.isEmpty()) m_folder = change.folder;
          if (change.start) m_start = *change.start;
          if (change.flipInvert) m_invert = !m_invert;
        });
    QObject::connect(m_books.get(), &capture::BookSession::message,
                     [this](const QString& text) { m_messages << text; });
    QObject::connect(m_books.get(), &capture::BookSession::bookChanged,
                     [this] { ++m_bookChanges; });
    QObject::connect(m_books.get(), &capture::BookSession::verifyEnded, [this] {
      ++m_verifyEnds;
      m_verifyEndThread = QThread::currentThread();
    });
    // Both sides bound before a book asks for them.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
          return !m_session->SideCameraSerial(shot::Side::kLeft).isEmpty() &&
                 !m_session->SideCameraSerial(shot::Side::kRight).isEmpty();
        },
        8000));
  }

  // A book in `folder` of `pages` pages (files of a few bytes), saved a minute apart by
  // `cameras` (left, right), written by a book the test opens and closes.
  void MakeBook(const QString& folder, int pages, const std::array<book::Camera, 2>& cameras) {
    QString error;
    std::unique_ptr<book::Book> b(book::Book::Open(folder, true, "made", {}, &error));
    ASSERT_TRUE(b) << error.toStdString();
    ASSERT_EQ(b->RecordCameras(cameras), "");
    const QDateTime first = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (int page = 1; page <= pages; ++page) {
      book::PageRecord r;
      r.file = book::Naming{}.FileName(page);
      r.right = page % 2 == 0;
      r.camera = cameras[r.right];
      r.time = first.addSecs(60 * (page - 1));
      QFile f(QDir(folder).filePath(r.file));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("page " + QByteArray::number(page));
      f.close();
      ASSERT_EQ(b->RecordPage(r), "");
    }
  }

  // The page of that name in the target folder is on the disk, and nothing is in flight.
  bool WaitPage(const QString& name) {
    return QTest::qWaitFor([&] { return QFileInfo::exists(QDir(m_folder).filePath(name)); },
                           8000) &&
           WaitSettled();
  }
  // A pair shot at `m_now`, its pages counted `seconds` later.
  void Pair(int seconds = 30) {
    const QString right = m_naming.FileName(m_start + 1);
    Press(Key::kEnter);
    m_now += seconds;
    ASSERT_TRUE(WaitPage(right)) << Status().toStdString();
  }

  std::unique_ptr<capture::BookSession> m_books;
  QString m_folder;
  book::Naming m_naming;
  bool m_invert = false;
  std::vector<capture::BookFieldsChange> m_changes;
  int m_bookChanges = 0;
  int m_verifyEnds = 0;
  QThread* m_verifyEndThread = nullptr;
};

// A book whose journal names its cameras one way or the other turns "Invert" so that each camera
// shoots the side it shot before, whatever "Invert" said; its other fields follow the book.
TEST_F(BookSessionCommands, OpeningPutsTheCamerasOnTheSidesTheJournalNames) {
  struct Case {
    std::array<book::Camera, 2> journal;
    bool invertBefore;
    bool invertAfter;
  };
  const Case cases[] = {
      {{kCameraA, kCameraB}, false, false},
      {{kCameraA, kCameraB}, true, false},
      {{kCameraB, kCameraA}, false, true},
      {{kCameraB, kCameraA}, true, true},
  };
  StartBooks();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const QString folder = m_dir.filePath(QStringLiteral("book%1").arg(++n));
    MakeBook(folder, 4, c.journal);
    m_invert = c.invertBefore;
    m_start = 1;
    m_naming.prefix = QStringLiteral("other");
    m_changes.clear();
    ASSERT_EQ(m_books->Open(folder, false, {}), capture::BookSession::Opening::kOpened)
        << m_messages.join('|').toStdString();
    EXPECT_EQ(m_invert, c.invertAfter);
    EXPECT_EQ(m_session->SideCameraSerial(shot::Side::kLeft), c.journal[0].serial);
    EXPECT_EQ(m_session->SideCameraSerial(shot::Side::kRight), c.journal[1].serial);
    EXPECT_EQ(m_naming, book::Naming{});
    EXPECT_EQ(QDir::cleanPath(m_folder), QDir::cleanPath(folder));
    EXPECT_EQ(m_start, 5);
    EXPECT_TRUE(Status().startsWith("Book \"made\": 4 pages, next 0005.JPG."))
        << Status().toStdString();
  }
  EXPECT_EQ(m_bookChanges, 4);
}

// Opened again, the book's figures start from its pages and the time of its earlier sittings; a
// page the last spread lacks waits to be taken first, with its side's camera; pages new to the
// book add to the figures, reshot ones do not.
TEST_F(BookSessionCommands, TheFiguresGoOnFromTheBookOpenedAgain) {
  StartBooks();
  MakeBook(m_dir.path(), 5, {kCameraA, kCameraB});
  m_start = 1;
  ASSERT_EQ(m_books->Open(m_dir.path(), false, {}), capture::BookSession::Opening::kOpened);
  EXPECT_EQ(m_books->Figures(), (capture::BookFigures{5, 240, 0, 0}));
  // Page 6 was never taken: the start number stands on it and Enter takes it, with camera B.
  EXPECT_EQ(m_start, 6);
  ASSERT_TRUE(m_session->Shot().Pending());
  EXPECT_TRUE(Status().contains("0006.JPG, the right page of the last spread"))
      << Status().toStdString();
  EXPECT_TRUE(Status().startsWith("Book \"made\": 5 pages, next 0006.JPG."))
      << Status().toStdString();

  int grown = 0;
  QObject::connect(m_books.get(), &capture::BookSession::figuresChanged, [&] { ++grown; });
  Press(Key::kEnter);
  ASSERT_TRUE(WaitPage("0006.JPG")) << Status().toStdString();
  EXPECT_EQ(testsupport::CameraOf(PagePath("0006.JPG")), "B");
  EXPECT_EQ(m_start, 7);
  EXPECT_EQ(m_books->Figures().Pages(), 6);
  m_now = 1'700'000'000;
  Pair(30);
  Pair(45);
  EXPECT_EQ(m_books->Figures().Pages(), 10);
  EXPECT_EQ(m_books->Figures().basePages, 5);
  // This sitting's time runs from the first page counted to the last one.
  EXPECT_EQ(m_books->Figures().secondsThisSitting, 75);
  EXPECT_EQ(m_books->Figures().Seconds(), 240 + 75);

  // The spreads of pages 7-8 (this sitting's) and 1-2 (the book's before) shot again: no page
  // is new, so the figures stay.
  for (const int first : {7, 1}) {
    capture::Spread spread{QDir::cleanPath(m_dir.path()), first, m_naming.FileName(first),
                           m_naming.FileName(first + 1)};
    const QByteArray before = Bytes(PagePath(spread.right));
    m_session->ReshootSpread(shot::Command::kDoubleReplace, spread);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Bytes(PagePath(spread.right)) != before; }, 8000));
    ASSERT_TRUE(WaitSettled());
  }
  EXPECT_EQ(m_books->Figures().Pages(), 10);
  EXPECT_EQ(grown, 9);  // every page counted in the book: 1 + 4 + 4 reshot
  EXPECT_TRUE(book::Whole(book::Verify(m_dir.path())));

  m_books->Close();
  EXPECT_FALSE(m_session->CurrentBook());
  EXPECT_EQ(m_books->Figures(), capture::BookFigures{});
}

// A book that cannot be opened changes nothing: the book open stays open with its figures and
// its fields, and the box says why. So does any opening while a page waits to be retaken.
TEST_F(BookSessionCommands, ARefusedOpeningLeavesTheOpenBookOpen) {
  StartBooks();
  const QString held = m_dir.filePath("held");
  const QString foreign = m_dir.filePath("foreign");
  const QString newer = m_dir.filePath("newer");
  QString error;
  ASSERT_TRUE(QDir().mkpath(held) && QDir().mkpath(foreign) && QDir().mkpath(newer));
  std::unique_ptr<book::Book> holder(book::Book::Open(held, true, "held", {}, &error));
  ASSERT_TRUE(holder) << error.toStdString();
  const auto write = [](const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  write(foreign + "/" + book::kJournalName, "{\"something\":\"else\"}\n");
  write(newer + "/" + book::kJournalName,
        "{\"paginor_journal\":99,\"book\":\"later\",\"created\":\"2026-12-16T18:40:01.123Z\"}\n");

  const QString mine = m_dir.filePath("mine");
  ASSERT_EQ(m_books->Open(mine, true, "mine"), capture::BookSession::Opening::kOpened);
  Pair();
  const std::shared_ptr<book::Book> open = m_session->CurrentBook();
  ASSERT_TRUE(open);
  const capture::BookFigures figures = m_books->Figures();
  ASSERT_EQ(figures.Pages(), 2);
  const QString folderField = m_folder;
  const int changes = static_cast<int>(m_changes.size());
  const int bookChanges = m_bookChanges;

  struct Case {
    QString folder;
    const char* says;
  };
  const Case cases[] = {
      {held, "open in another"},
      {foreign, "not a Paginor Capture book journal"},
      {newer, "written by a newer version"},
  };
  for (const Case& c : cases) {
    m_messages.clear();
    EXPECT_EQ(m_books->Open(c.folder, false, {}), capture::BookSession::Opening::kRefused);
    ASSERT_EQ(m_messages.size(), 1) << c.says;
    EXPECT_TRUE(m_messages[0].contains(c.says)) << m_messages[0].toStdString();
    EXPECT_EQ(m_session->CurrentBook(), open) << c.says;
    EXPECT_EQ(m_books->Figures(), figures) << c.says;
    EXPECT_EQ(m_folder, folderField) << c.says;
    EXPECT_EQ(static_cast<int>(m_changes.size()), changes) << c.says;
    EXPECT_EQ(m_bookChanges, bookChanges) << c.says;
  }

  // The right page of the next pair breaks off: while it waits, no book opens, not even a good one.
  ASSERT_EQ(m_rig->ApplyControlLine("fail-download 1 50"), "");
  Press(Key::kEnter);
  ASSERT_TRUE(WaitSettled());
  ASSERT_TRUE(m_session->Shot().Pending());
  m_messages.clear();
  EXPECT_EQ(m_books->Open(m_dir.filePath("another"), true, "another"),
            capture::BookSession::Opening::kRefused);
  EXPECT_TRUE(m_messages.isEmpty());
  EXPECT_TRUE(Status().startsWith("The book stays as it is until the pages of the running shot"))
      << Status().toStdString();
  EXPECT_EQ(m_session->CurrentBook(), open);
  EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("another")));
  Press(Key::kEnter);  // the retake
  ASSERT_TRUE(WaitPage("0004.JPG"));
  EXPECT_EQ(m_books->Figures().Pages(), 4);
}

class BookVerifyRun : public BookSessionCommands {
 protected:
  void MakeBigBook(int pages) { book::WriteSparseBook(m_dir.path(), pages, {kCameraA, kCameraB}); }
  void OpenHere() {
    ASSERT_EQ(m_books->Open(m_dir.path(), false, {}), capture::BookSession::Opening::kOpened)
        << m_messages.join('|').toStdString();
    m_messages.clear();
  }
  bool WaitVerifyEnded(int ends = 1) {
    return QTest::qWaitFor([&] { return m_verifyEnds >= ends; }, 30000);
  }
};

TEST_F(BookVerifyRun, WithoutABookNothingRuns) {
  StartBooks();
  EXPECT_FALSE(m_books->Verify());
  EXPECT_FALSE(m_books->Verifying());
}

// Verify Book chosen again stops the verify at its next chunk; its end comes back on the
// session's thread and says the book is not known to be whole, without a box.
TEST_F(BookVerifyRun, ChosenAgainItStops) {
  StartBooks();
  MakeBigBook(100);
  OpenHere();
  ASSERT_TRUE(m_books->Verify());
  EXPECT_TRUE(m_books->Verifying());
  EXPECT_EQ(Status(), "Verifying the book \"big\"… (File > Verify Book again stops it)");
  ASSERT_TRUE(m_books->Verify());
  ASSERT_TRUE(WaitVerifyEnded()) << Status().toStdString();
  EXPECT_EQ(m_verifyEndThread, QThread::currentThread());
  EXPECT_FALSE(m_books->Verifying());
  EXPECT_TRUE(Status().startsWith("The verify was stopped")) << Status().toStdString();
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
}

// Run to its end, the verify says the book is whole on the status line, or lists its problems
// in a box (the first twenty, and how many more).
TEST_F(BookVerifyRun, ItsEndSaysWhatItFound) {
  struct Case {
    int pages;
    int changed;  // pages written over behind the book's back, from page 1
    const char* status;
    const char* lastLine;  // of the box; none for a whole book
  };
  const Case cases[] = {
      {4, 0, "The book is whole: every page is as it was saved.", nullptr},
      {4, 1, "The book has 1 problem(s).", "0001.JPG"},
      {24, 23, "The book has 23 problem(s).",
       "… and 3 more (paginor-capture --verify lists them all)."},
  };
  StartBooks();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    const QString folder = m_dir.filePath(QStringLiteral("book%1").arg(++n));
    MakeBook(folder, c.pages, {kCameraA, kCameraB});
    for (int page = 1; page <= c.changed; ++page) {
      QFile f(QDir(folder).filePath(book::Naming{}.FileName(page)));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write("changed " + QByteArray::number(page));
    }
    ASSERT_EQ(m_books->Open(folder, false, {}), capture::BookSession::Opening::kOpened);
    m_messages.clear();
    ASSERT_TRUE(m_books->Verify());
    ASSERT_TRUE(WaitVerifyEnded(n)) << Status().toStdString();
    EXPECT_EQ(Status(), c.status);
    if (!c.lastLine) {
      EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
      continue;
    }
    ASSERT_EQ(m_messages.size(), 1);
    const QStringList lines = m_messages[0].split('\n');
    EXPECT_EQ(lines[0], QStringLiteral("The book in %1 has %2 problem(s):")
                            .arg(QDir::cleanPath(folder))
                            .arg(c.changed));
    EXPECT_EQ(lines.size(), 1 + std::min(c.changed, 20) + (c.changed > 20));
    EXPECT_TRUE(lines.last().contains(c.lastLine)) << lines.last().toStdString();
  }
}

// The book session goes while its verify reads: it stops the verify, waits for it at most its
// bound, and nothing of the verify comes back afterwards.
TEST_F(BookVerifyRun, ItsEndStopsTheVerify) {
  StartBooks();
  MakeBigBook(100);
  OpenHere();
  ASSERT_TRUE(m_books->Verify());
  const QString status = Status();
  QElapsedTimer gone;
  gone.start();
  m_books.reset();
  const qint64 ms = gone.elapsed();
  std::printf("the book session went %lld ms after the verify started\n",
              static_cast<long long>(ms));
  // Not a speed goal: within the bound and any slowness of a loaded machine, never the whole
  // book's reading.
  EXPECT_LT(ms, capture::BookSession::kVerifyStopWait.count() + 20000);
  // The verify saw its stop and ended: its lane's thread is gone, none was left reading.
  EXPECT_TRUE(QTest::qWaitFor([] { return ThreadsNamed("verify") == 0; }, 20000));
  QCoreApplication::processEvents();
  EXPECT_EQ(m_verifyEnds, 0);
  EXPECT_EQ(Status(), status);
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
}

}  // namespace
}  // namespace sessiontest
