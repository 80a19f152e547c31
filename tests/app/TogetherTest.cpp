// Paginor Capture tests. Both pages shot together: each picture to its own page, counted in order,
// a failed side retaken alone.
#include <QAction>
#include <QCryptographicHash>
#include <QMenuBar>
#include <algorithm>

#include "Fixture.h"

namespace {

class TogetherTest : public MainWindowTest {
 protected:
  void StartTogether(const sim::Options& options = FastRig()) {
    Start(options);
    m_rig->SetLogPath(m_logDir.filePath("rig.log").toStdString());
    QAction* option = Option();
    ASSERT_NE(option, nullptr);
    EXPECT_TRUE(option->isCheckable());
    EXPECT_FALSE(option->isChecked());
    option->trigger();
    EXPECT_TRUE(option->isChecked());
  }
  QAction* Option() const {
    return m_dlg->MenuBar()->findChild<QAction*>(
        QStringLiteral("cmd%1").arg(res::ID_SHOOT_TOGETHER));
  }
  bool Settled() {
    return QTest::qWaitFor([&] { return !m_dlg->Session().Shot().InFlight() && !m_dlg->Session().IsTimerRunning(2); },
                           5000);
  }
  // The camera that delivered these bytes, by the rig's log; "" when no camera did.
  QString DeliveredBy(const QString& page) const {
    QFile log(m_logDir.filePath("rig.log"));
    if (!log.open(QIODevice::ReadOnly)) return {};
    const QByteArray sha =
        QCryptographicHash::hash(Bytes(PagePath(page)), QCryptographicHash::Sha256).toHex();
    for (const QByteArray& line : log.readAll().split('\n')) {
      const QList<QByteArray> fields = line.split('\t');
      if (fields.size() == 4 && fields[3] == sha) return QString::fromUtf8(fields[0]);
    }
    return {};
  }
  // Positions of the calls that start with the text, in the rig's call log.
  std::vector<std::size_t> CallsOf(const std::string& prefix) const {
    std::vector<std::size_t> at;
    const auto& calls = m_rig->Calls();
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].rfind(prefix, 0) == 0) at.push_back(i);
    }
    return at;
  }
  QTemporaryDir m_logDir;
};

}  // namespace

TEST_F(TogetherTest, BothCamerasFireBeforeEitherPictureIsFetched) {
  StartTogether();
  for (int pair = 0; pair < 2; ++pair) {
    m_rig->ClearCalls();
    Press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_rig->OpenSessions() == 2; }, 5000));
    ASSERT_TRUE(Settled());
    const auto shots = CallsOf("SendCommand");
    const auto downloads = CallsOf("Download ");
    ASSERT_EQ(shots.size(), 2u);
    ASSERT_EQ(downloads.size(), 2u);
    EXPECT_LT(shots[1], downloads[0]);
    // The first camera's session ends with the pair.
    EXPECT_EQ(m_rig->OpenSessions(), 1);
  }
  EXPECT_EQ(FilesInDir(), QStringList({"0001.JPG", "0002.JPG", "0003.JPG", "0004.JPG"}));
  for (const char* page : {"0001.JPG", "0003.JPG"})
    EXPECT_EQ(DeliveredBy(page), "Virtual Camera A");
  for (const char* page : {"0002.JPG", "0004.JPG"})
    EXPECT_EQ(DeliveredBy(page), "Virtual Camera B");
  EXPECT_EQ(Text(res::IDC_START), "5");
  EXPECT_EQ(Text(res::IDC_PAGE_LEFT), "Page 3");
  EXPECT_EQ(Text(res::IDC_PAGE_RIGHT), "Page 4");
  EXPECT_TRUE(m_messages.isEmpty());

  // A Double Replace fires both together as well, over the same names.
  m_rig->ClearCalls();
  Press(Qt::Key_Minus, Qt::KeypadModifier);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(CallsOf("SendCommand").size(), 2u);
  EXPECT_EQ(DeliveredBy("0003.JPG"), "Virtual Camera A");
  EXPECT_EQ(DeliveredBy("0004.JPG"), "Virtual Camera B");
  EXPECT_EQ(Text(res::IDC_START), "5");
  EXPECT_EQ(FilesInDir().size(), 4);
}

// The two pictures travel at the same time, each on its own thread: the second transfer starts
// before the first one ends.
TEST_F(TogetherTest, BothPicturesTravelAtOnce) {
  sim::Options options = FastRig();
  options.width = 1600;
  options.height = 1200;
  // Half a second or so per picture: the second camera's picture still comes while the first
  // travels on a loaded machine, where its event can lag a few tenths of a second.
  options.bandwidthMBps = 1;
  StartTogether(options);
  m_rig->ClearCalls();
  Press(Qt::Key_Return);
  ASSERT_TRUE(Settled());
  const auto downloads = CallsOf("Download ");
  const auto completes = CallsOf("DownloadComplete ");
  ASSERT_EQ(downloads.size(), 2u);
  ASSERT_EQ(completes.size(), 2u);
  EXPECT_LT(downloads[1], completes[0]);
  EXPECT_EQ(DeliveredBy("0001.JPG"), "Virtual Camera A");
  EXPECT_EQ(DeliveredBy("0002.JPG"), "Virtual Camera B");
  EXPECT_EQ(Text(res::IDC_START), "3");
  EXPECT_TRUE(m_messages.isEmpty());
}

// A failed side is retaken alone under its own number; the other side's page is not shot again,
// and the right page is counted only once the left one is saved.
TEST_F(TogetherTest, AFailedSideIsRetakenAlone) {
  const struct {
    const char* fault;
    int side;
    bool box;
  } cases[] = {
      {"focus-fail %1", 0, false},      {"focus-fail %1", 1, false},
      {"refuse-shot %1 0x81", 0, true}, {"refuse-shot %1 0x81", 1, true},
      {"fail-download %1 50", 0, true}, {"fail-download %1 50", 1, true},
  };
  for (const auto& c : cases) {
    const std::string line = QString::fromUtf8(c.fault).arg(c.side).toStdString();
    SCOPED_TRACE(line);
    StartTogether();
    ASSERT_TRUE(m_rig->ApplyControlLine(line).empty());
    Press(Qt::Key_Return);
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(m_dlg->Session().Shot().Pending());
    EXPECT_EQ(m_messages.size(), c.box ? 1 : 0);
    const QString failed = c.side == 0 ? "0001.JPG" : "0002.JPG";
    const QString good = c.side == 0 ? "0002.JPG" : "0001.JPG";
    EXPECT_EQ(FilesInDir(), QStringList({good}));
    // Nothing is counted past a page that is not saved.
    EXPECT_EQ(Text(res::IDC_START), c.side == 0 ? "1" : "2");
    EXPECT_EQ(m_rig->OpenSessions(), 1);
    const QByteArray goodBytes = Bytes(PagePath(good));

    m_rig->ClearCalls();
    Press(Qt::Key_Return);
    ASSERT_TRUE(WaitFile(failed) && Settled());
    EXPECT_FALSE(m_dlg->Session().Shot().Pending());
    const auto shots = CallsOf("SendCommand");
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(m_rig->Calls()[shots[0]], "SendCommand " + std::to_string(c.side) + " 0");
    EXPECT_EQ(Bytes(PagePath(good)), goodBytes);
    EXPECT_EQ(DeliveredBy("0001.JPG"), "Virtual Camera A");
    EXPECT_EQ(DeliveredBy("0002.JPG"), "Virtual Camera B");
    EXPECT_EQ(Text(res::IDC_START), "3");
    EXPECT_EQ(Text(res::IDC_PAGE_LEFT), "Page 1");
    EXPECT_EQ(Text(res::IDC_PAGE_RIGHT), "Page 2");
    EXPECT_EQ(m_messages.size(), c.box ? 1 : 0);
    m_dlg.reset();
    m_rig.reset();
    for (const QString& f : FilesInDir()) QFile::remove(PagePath(f));
    m_messages.clear();
  }
}

// The option is the operator's: off at start, and the other shots stay one camera at a time.
TEST_F(TogetherTest, TestShotsAndSingleReplacesStayOneAtATime) {
  StartTogether();
  Press(Qt::Key_Return);
  ASSERT_TRUE(Settled());
  for (const Qt::Key key : {Qt::Key_Plus, Qt::Key_Slash, Qt::Key_Asterisk}) {
    SCOPED_TRACE(key);
    Press(key, Qt::KeypadModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_dlg->Session().Shot().InFlight(); }, 2000));
    // One camera in flight, never both.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          EXPECT_LE(m_rig->OpenSessions(), 1);
          return !m_dlg->Session().Shot().InFlight() && !m_dlg->Session().IsTimerRunning(2);
        },
        5000));
  }
  EXPECT_EQ(Text(res::IDC_START), "3");
  Option()->trigger();
  EXPECT_FALSE(Option()->isChecked());
  m_rig->ClearCalls();
  Press(Qt::Key_Return);
  ASSERT_TRUE(Settled());
  const auto shots = CallsOf("SendCommand");
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_GT(CallsOf("Download ")[0], shots[0]);
  EXPECT_LT(CallsOf("Download ")[0], shots[1]);
}
