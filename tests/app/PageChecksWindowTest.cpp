// Paginor Capture tests. The page checks in the main window: a flagged page's caption in the
// warning colour, F8 from the keyboard taking the flagged spread again, and the "Page Checks"
// window, whose choices hold for the pages that follow and for the next run.
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTimer>

#include "Fixture.h"
#include "app/PageChecksDlg.h"
#include "capture/Book.h"
#include "decode/PageDecode.h"
#include "display/KviewCtrl.h"
#include "display/PageStrip.h"

namespace {

class PageChecksWindow : public MainWindowTest {
 protected:
  CKviewctrl1* Viewer(int id) const { return Ctl<CKviewctrl1>(id); }
  // Opens the "Page Checks" window from the menu, lets `change` set its fields, and presses OK.
  void SetChecks(const std::function<void(QDialog&)>& change) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      ASSERT_EQ(dialog->objectName(), "pageChecksDialog");
      seen = true;
      change(*dialog);
      dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    Command(res::ID_PAGE_CHECKS);
    ASSERT_TRUE(seen);
  }
};

TEST_F(PageChecksWindow, AFlaggedPageWarnsAndF8TakesItsSpreadAgain) {
  Start(CheckedRig());
  for (int pair = 0; pair < 4; ++pair) Pair();
  ASSERT_EQ(m_rig->ApplyControlLine("blur 0 10"), "");
  Pair();  // 0009.JPG blurred
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Viewer(res::IDC_LEFT_VIEW)->Caption().contains("Check: blurred?"); }, 15000))
      << Viewer(res::IDC_LEFT_VIEW)->Caption().toStdString();
  EXPECT_TRUE(Viewer(res::IDC_LEFT_VIEW)->CaptionWarns());
  EXPECT_FALSE(Viewer(res::IDC_RIGHT_VIEW)->CaptionWarns());
  EXPECT_TRUE(Text(res::IDC_STATUS).contains("Check 0009.JPG: blurred? F8 reshoots 0009.JPG and 0010.JPG."))
      << Text(res::IDC_STATUS).toStdString();

  const QByteArray blurred = Bytes(PagePath("0009.JPG"));
  Press(Qt::Key_F8);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Bytes(PagePath("0010.JPG")).size() > 0 &&
                                           Bytes(PagePath("0009.JPG")) != blurred; },
                              8000));
  ASSERT_TRUE(WaitReady());
  EXPECT_EQ(Text(res::IDC_START), "11");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Viewer(res::IDC_LEFT_VIEW)->CaptionWarns(); },
                              15000))
      << Viewer(res::IDC_LEFT_VIEW)->Caption().toStdString();
}

// Each page shown is decoded once: the checks measure the grey of the viewer's own decode.
TEST_F(PageChecksWindow, EachPageIsDecodedOnceForTheViewerAndTheChecks) {
  Start(CheckedRig());
  auto* checks = m_dlg->Session().findChild<capture::PageCheckRunner*>();
  ASSERT_NE(checks, nullptr);
  int reported = 0;
  QObject::connect(&m_dlg->Session(), &capture::CaptureSession::pageChecked,
                   [&](const capture::PageFindings&) { ++reported; });
  const std::uint64_t before = decode::DecodeCount();
  for (int pair = 0; pair < 3; ++pair) {
    Pair();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported >= 2 * (pair + 1); }, 15000));
  }
  EXPECT_EQ(checks->SharedDecodes(), 6);
  EXPECT_EQ(checks->OwnDecodes(), 0);
  EXPECT_EQ(decode::DecodeCount() - before, 6u);
  EXPECT_TRUE(Viewer(res::IDC_RIGHT_VIEW)->Caption().contains("0006.JPG"))
      << Viewer(res::IDC_RIGHT_VIEW)->Caption().toStdString();
}

TEST_F(PageChecksWindow, ThePageChecksWindowTurnsACheckOffForThisRunAndTheNext) {
  Start(CheckedRig());
  SetChecks([](QDialog& dialog) {
    dialog.findChild<QCheckBox*>("checkBlur")->setChecked(false);
    dialog.findChild<QDoubleSpinBox*>("darkRatio")->setValue(0.4);
  });
  EXPECT_FALSE(m_dlg->Session().CheckThresholds().checkBlur);
  EXPECT_DOUBLE_EQ(m_dlg->Session().CheckThresholds().darkRatio, 0.4);

  for (int pair = 0; pair < 4; ++pair) Pair();
  ASSERT_EQ(m_rig->ApplyControlLine("blur 0 10"), "");
  Pair();
  QStringList found;
  QObject::connect(&m_dlg->Session(), &capture::CaptureSession::pageChecked,
                   [&](const capture::PageFindings& f) { found << f.file + ":" + f.names.join(","); });
  Pair();  // the pages after it are checked too: the blurred one was let through
  ASSERT_TRUE(QTest::qWaitFor([&] { return found.size() >= 2; }, 15000));
  EXPECT_FALSE(Viewer(res::IDC_LEFT_VIEW)->Caption().contains("Check:"));

  // The next run starts with the same choices.
  m_dlg.reset();
  m_rig.reset();
  Start(CheckedRig());
  EXPECT_FALSE(m_dlg->Session().CheckThresholds().checkBlur);
  EXPECT_DOUBLE_EQ(m_dlg->Session().CheckThresholds().darkRatio, 0.4);
  EXPECT_TRUE(m_dlg->Session().CheckThresholds().checkSame);
}

// With a book open, what the checks found and measured is journaled in a line of its own after
// the page's line (every page has one, to start the next sitting's checks from), and the strip
// marks the page found wanting.
TEST_F(PageChecksWindow, AFindingIsJournaledAndMarkedInTheStrip) {
  m_rig = std::make_unique<sim::SimRig>(CheckedRig());
  m_dlg = std::make_unique<CCaptureDlg>(*m_rig);
  m_dlg->SetStartBook(m_dir.path());
  m_dlg->OnInitDialog();
  ASSERT_TRUE(m_dlg->Session().CurrentBook());
  for (int pair = 0; pair < 4; ++pair) Pair();
  ASSERT_EQ(m_rig->ApplyControlLine("dark 1 0.3"), "");
  Pair();  // 0010.JPG dark
  const QString journal = PagePath(book::kJournalName);
  auto lines = [&] { return QString::fromUtf8(Bytes(journal)).split('\n', Qt::SkipEmptyParts); };
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return lines().last().startsWith(R"({"file":"0010.JPG","checks":["dark"])"); }, 15000))
      << lines().last().toStdString();
  // The page's own line comes before it, and no other page has a finding; each has its measures.
  const QStringList all = lines();
  EXPECT_TRUE(all[all.size() - 2].startsWith(R"({"file":"0010.JPG","page":10)"))
      << all[all.size() - 2].toStdString();
  EXPECT_EQ(all.filter("\"checks\":[\"").size(), 1);
  EXPECT_EQ(all.filter("\"checks\":[],\"measures\":{\"focus\":").size(), 9);
  // The journal's line is written before the window hears of the finding.
  EXPECT_TRUE(QTest::qWaitFor([&] { return m_dlg->Strip()->SpreadOf(4).right.mark == "dark?"; },
                              5000))
      << m_dlg->Strip()->SpreadOf(4).right.mark.toStdString();
  EXPECT_EQ(m_dlg->Strip()->SpreadOf(4).left.mark, "");

  // The next sitting shows the mark too, from the journal; a page shot again loses it.
  m_dlg.reset();
  m_rig.reset();
  Open(CheckedRig());
  ASSERT_TRUE(m_dlg->Session().CurrentBook());
  EXPECT_EQ(m_dlg->Strip()->SpreadOf(4).right.mark, "dark?");
  EXPECT_EQ(m_dlg->Strip()->SpreadOf(3).right.mark, "");
  m_dlg->Strip()->ChooseSpread(4);
  Press(Qt::Key_Asterisk, Qt::KeypadModifier);  // Right Replace of the chosen spread
  ASSERT_TRUE(QTest::qWaitFor([&] { return m_dlg->Strip()->SpreadOf(4).right.mark.isEmpty(); },
                              8000));
  ASSERT_TRUE(WaitReady());
  m_dlg.reset();
  m_rig.reset();
  Open(CheckedRig());
  EXPECT_EQ(m_dlg->Strip()->SpreadOf(4).right.mark, "");
}

}  // namespace

// The window is titled as the program's other windows are, and laid out evenly: its fields make
// one column of one width down all its boxes, their labels another, one spacing from row to row.
TEST(PageChecksLayout, TheWindowIsTitledLikeTheOthersAndEvenlySpaced) {
  PageChecksDlg dialog{checks::Thresholds{}};
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.windowTitle(), "Page Checks");

  const char* const fields[] = {"blurRatio",      "sparseBlurRatio", "darkRatio",
                                "clippedShadows", "brightRatio",     "clippedHighlights",
                                "sameDifference", "minHistory"};
  std::vector<QRect> rects;
  for (const char* name : fields) {
    auto* field = dialog.findChild<QAbstractSpinBox*>(QString::fromLatin1(name));
    ASSERT_NE(field, nullptr) << name;
    rects.emplace_back(field->mapTo(&dialog, QPoint(0, 0)), field->size());
  }
  for (const QRect& r : rects) {
    EXPECT_EQ(r.width(), rects.front().width());
    EXPECT_EQ(r.right(), rects.front().right());
  }
  // Each field's label starts where the check boxes start.
  const int left = dialog.findChild<QCheckBox*>("checkBlur")->mapTo(&dialog, QPoint(0, 0)).x();
  for (const char* name : fields) {
    QLabel* label = nullptr;
    for (QLabel* l : dialog.findChildren<QLabel*>())
      if (l->buddy() && l->buddy()->objectName() == QLatin1String(name)) label = l;
    ASSERT_NE(label, nullptr) << name;
    EXPECT_EQ(label->mapTo(&dialog, QPoint(0, 0)).x(), left) << name;
  }
  for (const char* name : {"checkLight", "checkSame"})
    EXPECT_EQ(dialog.findChild<QCheckBox*>(name)->mapTo(&dialog, QPoint(0, 0)).x(), left);
  // Rows of a box follow one another at one step.
  const int step = rects[1].top() - rects[0].top();
  EXPECT_GT(step, rects[0].height());
  for (const auto& [above, below] : {std::pair{2, 3}, std::pair{3, 4}, std::pair{4, 5}})
    EXPECT_EQ(rects[below].top() - rects[above].top(), step) << fields[below];
  // Every field reads its value whole.
  for (const char* name : fields) {
    auto* field = dialog.findChild<QAbstractSpinBox*>(QString::fromLatin1(name));
    EXPECT_GE(field->width(), field->sizeHint().width()) << name;
  }
}
