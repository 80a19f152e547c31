// Paginor Capture tests. The operator's smaller aids in the main window: the sounds of the shots,
// File > Recent Books and where Open Book starts, the book's title, the strip's thumbnail size,
// the trial picture turned as its side's viewer turns, and the icon of an information box.
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "Fixture.h"
#include "app/Sounds.h"
#include "app/WindowExtras.h"
#include "capture/Book.h"
#include "display/KviewCtrl.h"
#include "display/PageStrip.h"
#include "settings/CamSetting.h"

namespace {

using sounds::Cue;

class ExtrasWindow : public MainWindowTest {
 protected:
  void TearDown() override {
    ui::SetFolderHook({});
    MainWindowTest::TearDown();
  }
  QAction* Action(int id) const {
    return m_dlg->MenuBar()->findChild<QAction*>(QStringLiteral("cmd%1").arg(id));
  }
  WindowExtras* Extras() const { return m_dlg->findChild<WindowExtras*>(); }
  // The window's sounds, heard through the test's player from now on.
  sounds::Sounds* ListenToSounds() {
    auto* s = m_dlg->findChild<sounds::Sounds*>(QStringLiteral("sounds"));
    EXPECT_NE(s, nullptr);
    if (s) s->SetPlayer([this](Cue cue) { m_cues.push_back(cue); });
    return s;
  }
  // A pair shot into the target folder (the book's, while one is open).
  void Pair() {
    const int start = Text(res::IDC_START).toInt();
    const QString last = QDir(Edit(res::IDC_TARGET_FOLDER)->text())
                             .filePath(QString::asprintf("%04d.JPG", start + 1));
    Press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(last); }, 5000) && WaitReady())
        << Text(res::IDC_STATUS).toStdString();
  }
  // Opens (making it when it is new) the book in `folder` through File > Open Book.
  void OpenBookAt(const QString& folder) {
    ASSERT_TRUE(QDir().mkpath(folder));
    ui::SetFolderHook(
        [folder](QWidget*, const QString&, const QString&) { return QUrl::fromLocalFile(folder); });
    m_answer = true;  // an empty folder: start a new book in it
    Command(res::ID_OPEN_BOOK);
    ASSERT_TRUE(m_dlg->Session().CurrentBook()) << m_messages.join('|').toStdString();
    ASSERT_EQ(QDir::cleanPath(m_dlg->Session().CurrentBook()->Folder()), QDir::cleanPath(folder));
  }
  // The books File > Recent Books offers as it opens, in its order.
  QStringList RecentBooks() {
    QMenu* menu = Extras()->RecentBooksMenu();
    EXPECT_NE(menu, nullptr);
    if (!menu) return {};
    EXPECT_EQ(Action(res::ID_RECENT_BOOKS)->menu(), menu);
    menu->popup(QPoint(0, 0));
    EXPECT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 5000));
    QStringList books;
    for (QAction* entry : menu->actions()) {
      if (entry->data().isValid()) books << entry->data().toString();
    }
    menu->hide();
    return books;
  }
  QString Book(const char* name) const { return QDir::cleanPath(m_dir.filePath(name)); }

  std::vector<Cue> m_cues;
};

// Off until the operator turns them on; then one short sound for each pair saved, none for a
// test shot, and the choice holds for the next run.
TEST_F(ExtrasWindow, SoundsAreOffUntilChosenThenEachSavedPairIsHeardOnce) {
  Start();
  sounds::Sounds* sounds = ListenToSounds();
  ASSERT_NE(sounds, nullptr);
  QAction* menu = Action(res::ID_SOUNDS);
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->isCheckable());
  EXPECT_FALSE(menu->isChecked());
  Pair();
  EXPECT_TRUE(m_cues.empty());

  menu->trigger();
  EXPECT_TRUE(menu->isChecked());
  EXPECT_TRUE(sounds->Enabled());
  Pair();
  EXPECT_EQ(m_cues, std::vector<Cue>({Cue::kSaved}));
  Command(res::ID_TEST);
  ASSERT_TRUE(WaitReady());
  EXPECT_EQ(m_cues, std::vector<Cue>({Cue::kSaved}));
  Pair();
  EXPECT_EQ(m_cues, std::vector<Cue>({Cue::kSaved, Cue::kSaved}));
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();

  // The next run plays them: on its speakers, without a sound device here, which is no error.
  m_dlg.reset();
  Open();
  EXPECT_TRUE(Action(res::ID_SOUNDS)->isChecked());
  auto* again = m_dlg->findChild<sounds::Sounds*>(QStringLiteral("sounds"));
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->Enabled());
  Edit(res::IDC_TARGET_FOLDER)->setText(m_dir.path());
  Pair();
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
  // Turned off, they are off in the next run too.
  Action(res::ID_SOUNDS)->trigger();
  EXPECT_FALSE(again->Enabled());
  m_dlg.reset();
  Open();
  EXPECT_FALSE(Action(res::ID_SOUNDS)->isChecked());
}

// A failed shot is heard once, before its box is up (the operator looking at the book hears it
// while the box waits), and not as a saved pair; a page the checks flag is heard when its finding
// comes.
TEST_F(ExtrasWindow, TroubleIsHeardOnceAsItsBoxComesUpAndForAFlaggedPage) {
  sim::Options rig = FastRig();
  rig.width = 1200;
  rig.height = 800;
  Start(rig);
  ListenToSounds();
  Action(res::ID_SOUNDS)->trigger();
  std::vector<std::size_t> heardAtBox;
  ui::SetMessageHook([&](QWidget*, const QString& text) {
    m_messages << text;
    heardAtBox.push_back(m_cues.size());
  });

  ASSERT_TRUE(m_rig->ApplyControlLine("refuse-shot 0 0x81").empty());
  Command(res::ID_DOUBLE_SHOOT);
  ASSERT_TRUE(WaitReady());
  ASSERT_EQ(m_messages.size(), 1);
  EXPECT_EQ(heardAtBox, std::vector<std::size_t>({1}));
  EXPECT_EQ(m_cues, std::vector<Cue>({Cue::kTrouble}));
  // The retake saves the pair.
  Pair();
  EXPECT_EQ(m_cues, std::vector<Cue>({Cue::kTrouble, Cue::kSaved}));

  for (int pair = 0; pair < 3; ++pair) Pair();
  m_cues.clear();
  ASSERT_EQ(m_rig->ApplyControlLine("blur 0 10"), "");
  Pair();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return std::count(m_cues.begin(), m_cues.end(), Cue::kTrouble) > 0; }, 15000))
      << Text(res::IDC_STATUS).toStdString();
  // The finding may come while the pair is still on its way (then it is the pair's one cue) or
  // once it is saved (then after the saved cue).
  QTest::qWait(200);
  EXPECT_EQ(m_cues.back(), Cue::kTrouble);
  EXPECT_EQ(std::count(m_cues.begin(), m_cues.end(), Cue::kTrouble), 1);
  EXPECT_LE(m_cues.size(), 2u);
}

// The cues are sounds of their own: a short one for a saved pair, a longer one for trouble, each
// a whole WAV file of the audible.
TEST(SoundCues, EachCueIsAWaveOfItsOwn) {
  const QByteArray saved = sounds::Wave(Cue::kSaved);
  const QByteArray trouble = sounds::Wave(Cue::kTrouble);
  for (const QByteArray& wave : {saved, trouble}) {
    ASSERT_GT(wave.size(), 44);
    EXPECT_TRUE(wave.startsWith("RIFF"));
    EXPECT_EQ(wave.mid(8, 8), QByteArray("WAVEfmt "));
    const auto* bytes = reinterpret_cast<const uchar*>(wave.constData());
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes + 4), quint32(wave.size() - 8));
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes + 40), quint32(wave.size() - 44));
    // Not silence: some sample is loud.
    qint16 loudest = 0;
    for (int i = 44; i + 1 < wave.size(); i += 2)
      loudest = std::max<qint16>(loudest, std::abs(qFromLittleEndian<qint16>(bytes + i)));
    EXPECT_GT(loudest, 8000);
  }
  EXPECT_LT(saved.size(), trouble.size());
}

// File > Recent Books: the books opened, newest first, a few, the ones gone left out; choosing
// one opens it, and the list holds for the next run.
TEST_F(ExtrasWindow, RecentBooksListsTheBooksOpenedAndOpensTheOneChosen) {
  Open();
  EXPECT_TRUE(RecentBooks().isEmpty());
  for (const char* name : {"A", "B", "C"}) OpenBookAt(Book(name));
  EXPECT_EQ(RecentBooks(), QStringList({Book("C"), Book("B"), Book("A")}));

  // A book opened again goes to the front, once.
  OpenBookAt(Book("A"));
  EXPECT_EQ(RecentBooks(), QStringList({Book("A"), Book("C"), Book("B")}));
  // A book whose folder is gone is not offered.
  ASSERT_TRUE(QDir(Book("C")).removeRecursively());
  EXPECT_EQ(RecentBooks(), QStringList({Book("A"), Book("B")}));

  // Chosen, it opens as Open Book opens it: its pages go on after its last.
  QMenu* menu = Extras()->RecentBooksMenu();
  QAction* b = nullptr;
  for (QAction* entry : menu->actions())
    if (entry->data().toString() == Book("B")) b = entry;
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->text().contains("B"));
  b->trigger();
  ASSERT_TRUE(m_dlg->Session().CurrentBook());
  EXPECT_EQ(QDir::cleanPath(m_dlg->Session().CurrentBook()->Folder()), Book("B"));
  EXPECT_EQ(QDir::cleanPath(Edit(res::IDC_TARGET_FOLDER)->text()), Book("B"));
  Pair();
  EXPECT_TRUE(QFile::exists(PagePath("B/0002.JPG")));

  // The next run remembers them (B, open at the end, opens again at start).
  m_dlg.reset();
  Open();
  EXPECT_EQ(RecentBooks(), QStringList({Book("B"), Book("A")}));
  // A few only: the oldest goes.
  for (const char* name : {"D", "E", "F", "G", "H"}) OpenBookAt(Book(name));
  EXPECT_EQ(RecentBooks(),
            QStringList({Book("H"), Book("G"), Book("F"), Book("E"), Book("D"), Book("B")}));
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
}

// Open Book starts beside the open book, in the folder that holds it, not inside the book; with
// no book open it starts in the target folder.
TEST_F(ExtrasWindow, OpenBookStartsInTheFolderThatHoldsTheOpenBook) {
  Start();
  QStringList starts;
  const auto chooser = [&](QWidget*, const QString&, const QString& start) {
    starts << QDir::cleanPath(start);
    return QUrl();
  };
  ui::SetFolderHook(chooser);
  Command(res::ID_OPEN_BOOK);
  OpenBookAt(Book("shelf/Book A"));
  ui::SetFolderHook(chooser);
  Command(res::ID_OPEN_BOOK);
  EXPECT_EQ(starts, QStringList({QDir::cleanPath(m_dir.path()), Book("shelf")}));
  EXPECT_EQ(QDir::cleanPath(m_dlg->Session().CurrentBook()->Folder()), Book("shelf/Book A"));
}

// The book's title joins the program's name and the book's with one space each side of the dash.
TEST_F(ExtrasWindow, TheBooksTitleHasNoDoubleSpace) {
  Start();
  OpenBookAt(Book("Herbal"));
  Pair();
  const QString title = m_dlg->windowTitle();
  EXPECT_FALSE(title.contains("  ")) << title.toStdString();
  EXPECT_TRUE(title.startsWith(QStringLiteral("Paginor Capture \u2014 Herbal: 2 pages, ")))
      << title.toStdString();
}

// View > Larger / Smaller Thumbnails grow and shrink the strip and its thumbnails, within bounds,
// and the size holds for the next run.
TEST_F(ExtrasWindow, TheStripsThumbnailsGrowAndShrinkAndTheSizeIsRemembered) {
  Start();
  OpenBookAt(Book("Atlas"));
  Pair();
  PageStrip* strip = m_dlg->Strip();
  ASSERT_TRUE(strip->isVisible());
  const int height = strip->height();
  const QSize box = strip->ThumbnailRect(0, false).size();
  EXPECT_EQ(height, PageStrip::kDefaultHeight);

  Action(res::ID_LARGER_THUMBNAILS)->trigger();
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return strip->height() == height + PageStrip::kHeightStep; }, 5000));
  const QSize larger = strip->ThumbnailRect(0, false).size();
  EXPECT_EQ(larger.height(), box.height() + PageStrip::kHeightStep);
  EXPECT_GT(larger.width(), box.width());
  // Both pages of the newest spread are in view at the new size, their thumbnails made again.
  EXPECT_TRUE(strip->rect().contains(strip->ThumbnailRect(0, true)));
  EXPECT_TRUE(QTest::qWaitFor([&] { return strip->VisibleReady(); }, 15000));

  for (int i = 0; i < 20; ++i) Action(res::ID_LARGER_THUMBNAILS)->trigger();
  EXPECT_EQ(strip->StripHeight(), PageStrip::kHighestHeight);
  for (int i = 0; i < 20; ++i) Action(res::ID_SMALLER_THUMBNAILS)->trigger();
  EXPECT_EQ(strip->StripHeight(), PageStrip::kLowestHeight);
  Action(res::ID_LARGER_THUMBNAILS)->trigger();
  const int chosen = strip->StripHeight();
  EXPECT_EQ(chosen, PageStrip::kLowestHeight + PageStrip::kHeightStep);

  m_dlg.reset();
  Open();
  EXPECT_EQ(m_dlg->Strip()->StripHeight(), chosen);
  EXPECT_TRUE(QTest::qWaitFor([&] { return m_dlg->Strip()->height() == chosen; }, 5000));
}

// The camera settings window turns a side's trial picture as the main window's viewer of that
// side turns its pictures, "Invert" included.
TEST_F(ExtrasWindow, TheTrialPictureTurnsAsItsSidesViewerDoes) {
  Start();
  const int left = Ctl<CKviewctrl1>(res::IDC_LEFT_VIEW)->Rotation();
  const int right = Ctl<CKviewctrl1>(res::IDC_RIGHT_VIEW)->Rotation();
  ASSERT_NE(left, right);
  const auto turnsOf = [&](int camera) {
    int turns = -1;
    QString shown;
    QTimer::singleShot(0, [&] {
      auto* setting = qobject_cast<CCamSetting*>(QApplication::activeModalWidget());
      ASSERT_NE(setting, nullptr);
      auto* cameras = qobject_cast<QComboBox*>(setting->Control(res::IDC_CS_CAMERA_LIST));
      if (camera != cameras->currentIndex()) {
        cameras->setCurrentIndex(camera);
        emit cameras->activated(camera);
      }
      turns = qobject_cast<CKviewctrl1*>(setting->Control(res::IDC_CS_VIEWER))->Rotation();
      shown = qobject_cast<QComboBox*>(setting->Control(res::IDC_CS_ROTATE))->currentText();
      setting->reject();
    });
    Command(res::ID_CAMERA_SETTING);
    EXPECT_EQ(shown, QString::number(turns * 90));
    return turns;
  };
  EXPECT_EQ(turnsOf(0), left);   // Virtual Camera A shoots the left page
  EXPECT_EQ(turnsOf(1), right);  // B the right
  Ctl<QCheckBox>(res::IDC_INVERT)->click();
  EXPECT_EQ(turnsOf(0), right);
  EXPECT_EQ(turnsOf(1), left);
}

// A box that only says how things stand carries the information icon, in the real window.
TEST_F(ExtrasWindow, VerifyWithNoBookSaysSoWithTheInformationIcon) {
  Start();
  ui::SetMessageHook({});
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString text;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    poll.stop();
    icon = box->icon();
    text = box->text();
    box->button(QMessageBox::Ok)->click();
  });
  poll.start();
  Command(res::ID_VERIFY_BOOK);
  EXPECT_EQ(text, "No book is open: open one with File > Open Book.");
  EXPECT_EQ(icon, QMessageBox::Information);
}

}  // namespace
