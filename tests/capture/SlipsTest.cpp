// Paginor Capture tests. The operator's slips the capture session stands against: a pair over
// pages already saved, a Start field that names no page, names that hide a page or cannot be
// made, Refresh with a page pending, a retake into a folder that is gone, and the texts that say
// which page waits.
#include <QDir>
#include <QFileInfo>

#include "SessionFixture.h"

namespace sessiontest {
namespace {

using testsupport::CameraOf;

class SessionSlips : public SessionTest {
 protected:
  void Pair() {
    const QString right = m_prefix + QString::asprintf("%04d.JPG", m_start + 1);
    Press(Key::kEnter);
    ASSERT_TRUE(WaitFile(right) && WaitSettled()) << Status().toStdString();
  }
  // Counts, from now on, the pictures the cameras are told to take.
  void CountShots() {
    m_shots = 0;
    QObject::connect(m_session.get(), &capture::CaptureSession::fired, [this] { ++m_shots; });
  }
  int m_shots = 0;
};

// A pair over pages in the folder asks first (No leaves them as they are); Yes holds for the
// pairs that follow until the start number is changed by hand; the replaces never ask.
TEST_F(SessionSlips, APairOverSavedPagesAsksFirst) {
  Start();
  Pair();
  Pair();
  const QByteArray page1 = Bytes(PagePath("0001.JPG"));
  const QByteArray page4 = Bytes(PagePath("0004.JPG"));

  m_start = 1;  // lowered by hand
  Press(Key::kEnter);
  ASSERT_EQ(m_questions,
            QStringList({"0001.JPG and 0002.JPG are already in the folder. Shoot over them?"}));
  EXPECT_FALSE(m_session->Shot().InFlight());
  EXPECT_EQ(Bytes(PagePath("0001.JPG")), page1);
  EXPECT_EQ(m_start, 1);
  EXPECT_EQ(Status(), "No page was taken: the pages in the folder stay as they are.");

  m_answer = true;
  Press(Key::kEnter);
  ASSERT_TRUE(WaitSettled());
  EXPECT_EQ(m_start, 3);
  EXPECT_NE(Bytes(PagePath("0001.JPG")), page1);
  // The agreement goes on with the pages the session counts.
  Press(Key::kEnter);
  ASSERT_TRUE(WaitSettled());
  EXPECT_EQ(m_start, 5);
  EXPECT_NE(Bytes(PagePath("0004.JPG")), page4);
  EXPECT_EQ(m_questions.size(), 2);

  // Changed by hand, the number is asked about again; one page there is named, with what the
  // pair writes.
  QFile::remove(PagePath("0003.JPG"));
  m_answer = false;
  m_start = 3;
  Press(Key::kEnter);
  EXPECT_EQ(m_questions.last(),
            "0004.JPG is already in the folder: the pair writes 0003.JPG and 0004.JPG. Shoot "
            "over it?");
  EXPECT_EQ(m_start, 3);

  // A replace writes over pages by its nature.
  m_start = 5;
  const QByteArray replaced = Bytes(PagePath("0004.JPG"));
  Press(Key::kRightReplace);
  ASSERT_TRUE(WaitSettled());
  EXPECT_NE(Bytes(PagePath("0004.JPG")), replaced);
  EXPECT_EQ(m_questions.size(), 3);
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(" | ").toStdString();
}

// A Start field that names no page is never read as 0: nothing fires and nothing is written.
TEST_F(SessionSlips, AStartFieldThatIsNoNumberIsRefused) {
  const struct {
    const char* start;
    const char* message;
  } cases[] = {
      {"", "Type the number of the next page in Start: no page was taken."},
      {"  ", "Type the number of the next page in Start: no page was taken."},
      {"x3", "The start number \"x3\" is not a number: type the number of the next page. No page "
             "was taken."},
  };
  Start();
  CountShots();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    m_startText = QString::fromUtf8(c.start);
    for (const Key key : {Key::kEnter, Key::kDoubleReplace}) {
      m_messages.clear();
      Press(key);
      EXPECT_EQ(m_messages, QStringList({c.message}));
    }
  }
  EXPECT_EQ(m_shots, 0);
  EXPECT_TRUE(FilesInDir().isEmpty());
}

// A prefix that makes a hidden name (or one leading out of the folder) and a name past the file
// system's length are refused like any other bad name, before a camera fires.
TEST_F(SessionSlips, PageNamesThatHideOrCannotBeMadeAreRefused) {
  const struct {
    QString prefix;
    const char* says;
  } cases[] = {
      {".", "starts with a dot, which hides the file"},
      {"..", "starts with a dot, which hides the file"},
      {QString(252, u'p'), "is longer than a file name may be (255 bytes)"},
  };
  Start();
  CountShots();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix.left(8).toStdString());
    m_prefix = c.prefix;
    m_messages.clear();
    Press(Key::kEnter);
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages[0].contains(c.says)) << m_messages[0].toStdString();
  }
  EXPECT_EQ(m_shots, 0);
  EXPECT_TRUE(FilesInDir().isEmpty());
  // A long name that still fits is taken.
  m_prefix = QString(247, u'p');
  Pair();
  EXPECT_EQ(FilesInDir().size(), 2);
}

// Both cameras together, the left page pending and the right one saved: Refresh with both cameras
// still there keeps the page pending; with its camera really gone it gives the page up, counts
// the saved right page and steps over the pair, so the next page never lands on it.
TEST_F(SessionSlips, RefreshNeverDropsASavedPage) {
  for (const bool leftCameraGone : {false, true}) {
    SCOPED_TRACE(leftCameraGone ? "left camera gone" : "both cameras there");
    Close();
    RemovePages();
    Start();
    m_session->SetShootTogether(true);
    ASSERT_TRUE(m_rig->ApplyControlLine("fail-download 0 50").empty());
    Press(Key::kEnter);
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_session->Shot().Pending(); }, 8000));
    ASSERT_TRUE(WaitFile("0002.JPG"));
    const QByteArray right = Bytes(PagePath("0002.JPG"));
    if (leftCameraGone) {
      ASSERT_TRUE(m_rig->ApplyControlLine("unplug 0").empty());
      ASSERT_TRUE(QTest::qWaitFor([this] { return m_session->CameraCount() == 1; }, 8000));
    }
    m_session->AcceptCameras();
    if (!leftCameraGone) {
      EXPECT_TRUE(m_session->Shot().Pending());
      EXPECT_EQ(Status(), "Enter retakes 0001.JPG");
      Press(Key::kEnter);
      ASSERT_TRUE(WaitFile("0001.JPG") && WaitSettled());
      EXPECT_EQ(m_start, 3);
      EXPECT_EQ(m_session->Statistics().TotalPages(), 2);
    } else {
      // Refresh lets the gone camera's side go, never the page: giving it up is asked for.
      EXPECT_TRUE(m_session->Shot().Pending());
      EXPECT_TRUE(
          Status().contains("0001.JPG waits for Virtual Camera A or another camera on the "
                            "left page"))
          << Status().toStdString();
      m_session->GiveUpPending();
      EXPECT_FALSE(m_session->Shot().Pending());
      EXPECT_EQ(m_start, 3);
      EXPECT_EQ(m_session->Statistics().TotalPages(), 1);
      Press(Key::kEnter);  // one camera left: one page a shot
      ASSERT_TRUE(WaitFile("0003.JPG") && WaitSettled());
      EXPECT_EQ(FilesInDir(), QStringList({"0002.JPG", "0003.JPG"}));
      EXPECT_EQ(CameraOf(PagePath("0003.JPG")), "B");
    }
    EXPECT_EQ(Bytes(PagePath("0002.JPG")), right);
  }
}

// Each camera's test picture has its own file, and the status line says where they are.
TEST_F(SessionSlips, TheTestShotKeepsEachCamerasPicture) {
  Start();
  QStringList shown;
  QObject::connect(m_session.get(), &capture::CaptureSession::pageSaved,
                   [&shown](shot::Side side, const QString& path) {
                     shown << QStringLiteral("%1 %2").arg(side == shot::Side::kLeft ? "L" : "R",
                                                          path);
                   });
  Press(Key::kTest);
  ASSERT_TRUE(WaitFile("test_cam2.jpg") && WaitSettled());
  EXPECT_EQ(CameraOf(PagePath("test_cam.jpg")), "A");
  EXPECT_EQ(CameraOf(PagePath("test_cam2.jpg")), "B");
  EXPECT_EQ(shown, QStringList({"L test_cam.jpg", "R test_cam2.jpg"}));
  const QString folder = QFileInfo(m_dir.path()).canonicalFilePath();
  EXPECT_EQ(QFileInfo(QDir::currentPath()).canonicalFilePath(), folder);
  EXPECT_EQ(Status(), QStringLiteral("Test shot saved as %1/test_cam.jpg and %1/test_cam2.jpg")
                          .arg(QDir::currentPath()));
  EXPECT_EQ(m_start, 1);
}

// A failed page is named where the operator looks (the title, its side, the box), the retake
// checks its folder like a new shot, and the operator may give the page up.
TEST_F(SessionSlips, APendingPageIsNamedAndCanBeGivenUp) {
  Start();
  Pair();
  ASSERT_TRUE(m_rig->ApplyControlLine("fail-download 1 50").empty());
  Press(Key::kEnter);
  ASSERT_TRUE(QTest::qWaitFor([this] { return m_session->Shot().Pending(); }, 8000));
  const capture::State s = m_session->state();
  EXPECT_EQ(s.title, "Retake 0004");
  EXPECT_TRUE(s.titleWarns);
  EXPECT_FALSE(s.sides[0].warns);
  EXPECT_TRUE(s.sides[1].warns);
  EXPECT_TRUE(s.sides[1].caption.startsWith("0004.JPG failed: Enter retakes it\n"));
  ASSERT_EQ(m_messages.size(), 1);
  EXPECT_TRUE(m_messages[0].startsWith("Virtual Camera B: ")) << m_messages[0].toStdString();
  EXPECT_TRUE(m_messages[0].contains("0004.JPG was not saved.")) << m_messages[0].toStdString();

  // The folder renamed away: the retake fires no camera into it.
  const QString folder = m_dir.path();
  ASSERT_TRUE(QDir().rename(folder, folder + "-away"));
  CountShots();
  m_messages.clear();
  Press(Key::kEnter);
  EXPECT_EQ(m_shots, 0);
  ASSERT_EQ(m_messages.size(), 1);
  EXPECT_TRUE(m_messages[0].contains("is not there any more: 0004.JPG cannot be saved"));
  EXPECT_TRUE(m_session->Shot().Pending());

  m_session->GiveUpPending();
  ASSERT_TRUE(QDir().rename(folder + "-away", folder));
  EXPECT_FALSE(m_session->Shot().Pending());
  EXPECT_EQ(m_start, 5) << "the left page of the pair is saved: the pair is stepped over";
  EXPECT_EQ(Status(), "0004.JPG given up: the next page is 0005.JPG");
  EXPECT_EQ(m_session->state().title, "Ready");
  EXPECT_FALSE(m_session->state().titleWarns);
  Pair();
  EXPECT_EQ(FilesInDir(), QStringList({"0001.JPG", "0002.JPG", "0003.JPG", "0005.JPG",
                                       "0006.JPG"}));
}

// While a camera of the pair is missing, Enter refuses: the status line never says it retakes,
// it says what to do. A focus failure names its page too.
TEST_F(SessionSlips, TheStatusLineSaysWhatEnterWillDo) {
  Start();
  ASSERT_TRUE(m_rig->ApplyControlLine("focus-fail 0").empty());
  Press(Key::kEnter);
  ASSERT_TRUE(QTest::qWaitFor([this] { return m_session->Shot().Pending(); }, 8000));
  EXPECT_EQ(Status(), "Focus failure. Enter retakes 0001.JPG");
  EXPECT_EQ(m_session->state().sides[0].pageLabel, "Focus failure.");

  ASSERT_TRUE(m_rig->ApplyControlLine("unplug 0").empty());
  ASSERT_TRUE(QTest::qWaitFor([this] { return m_session->CameraCount() == 1; }, 8000));
  EXPECT_FALSE(Status().contains("Enter retakes")) << Status().toStdString();
  EXPECT_TRUE(Status().contains("choose Refresh")) << Status().toStdString();
  EXPECT_TRUE(Status().endsWith("0001.JPG waits to be retaken.")) << Status().toStdString();
}

}  // namespace
}  // namespace sessiontest
