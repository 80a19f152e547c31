// Paginor Capture tests. The fault table: a camera fault of the rig's control channel struck at a
// stage of a pair, followed by what an operator presses next. No page may be lost, overwritten,
// swapped or left half-written, and nothing may hang. The capture session's table goes through
// every cell; the window's takes a few rows through its real keys. Both run the same cell.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QObject>
#include <QTest>
#include <string>
#include <string_view>
#include <vector>

#include "camera/sim/SimRig.h"
#include "capture/CaptureSession.h"
#include "tests/BookCheck.h"

namespace faults {

// What an operator presses, as the window's keys and menu pass it on.
enum class Key { kEnter, kDoubleReplace, kLeftReplace, kRightReplace, kTest, kPageUp, kEnd };

enum class Stage {
  kBefore,   // the fault is armed before the pair starts
  kDuring,   // it strikes while the side's picture is awaited
  kBetween,  // the left picture in, the right camera being told to fire
  kTravels,  // it strikes while the side's picture travels into its file
  kTimed,    // it strikes the second pair of timed capture
};

enum class FollowUp {
  kEnter,
  kDoubleReplace,
  kLeftReplace,
  kRightReplace,
  kDoubleReplaceTwice,
  kLeftReplaceTwice,
  kRightReplaceTwice,
  kTest,
  kPageUp,
};

inline constexpr FollowUp kFollowUps[] = {
    FollowUp::kEnter,
    FollowUp::kDoubleReplace,
    FollowUp::kLeftReplace,
    FollowUp::kRightReplace,
    FollowUp::kDoubleReplaceTwice,
    FollowUp::kLeftReplaceTwice,
    FollowUp::kRightReplaceTwice,
    FollowUp::kTest,
    FollowUp::kPageUp,
};

inline const char* Name(Stage s) {
  switch (s) {
    case Stage::kBefore:
      return "before the shot";
    case Stage::kDuring:
      return "during its shot";
    case Stage::kBetween:
      return "between the pages";
    case Stage::kTravels:
      return "while its picture travels";
    case Stage::kTimed:
      return "in timed capture";
  }
  return "";
}

inline const char* Name(FollowUp f) {
  switch (f) {
    case FollowUp::kEnter:
      return "Enter";
    case FollowUp::kDoubleReplace:
      return "keypad -";
    case FollowUp::kLeftReplace:
      return "keypad /";
    case FollowUp::kRightReplace:
      return "keypad *";
    case FollowUp::kDoubleReplaceTwice:
      return "keypad - twice";
    case FollowUp::kLeftReplaceTwice:
      return "keypad / twice";
    case FollowUp::kRightReplaceTwice:
      return "keypad * twice";
    case FollowUp::kTest:
      return "keypad +";
    case FollowUp::kPageUp:
      return "Page Up";
  }
  return "";
}

// A fault as the rig's control channel gives it; %1 stands for the camera's index.
struct Fault {
  const char* name;
  const char* line;
  std::vector<Stage> stages;
  bool fails;    // the exposure it strikes fails
  bool box;      // and the failure is reported in a message box (a focus failure is not)
  bool removes;  // the camera is gone afterwards
};

inline const Fault kFaults[] = {
    {"focus", "focus-fail %1", {Stage::kBefore, Stage::kTimed}, true, false, false},
    {"refused", "refuse-shot %1 0x81", {Stage::kBefore, Stage::kTimed}, true, true, false},
    {"download0", "fail-download %1 0", {Stage::kBefore, Stage::kTimed}, true, true, false},
    {"download50", "fail-download %1 50", {Stage::kBefore, Stage::kTimed}, true, true, false},
    {"download99", "fail-download %1 99", {Stage::kBefore, Stage::kTimed}, true, true, false},
    {"shutdown", "shutdown %1", {Stage::kDuring, Stage::kTimed}, true, true, false},
    {"unplug",
     "unplug %1",
     {Stage::kDuring, Stage::kBetween, Stage::kTravels, Stage::kTimed},
     true,
     true,
     true},
    // A camera plugged in during a pair changes nothing about the pair.
    {"plug", "plug", {Stage::kDuring}, false, false, false},
};

// Runs one cell of the table on a test fixture T, which drives the session alone or through the
// window. T offers: Open(options) (a new rig and session or window, the rig logging to LogPath(),
// pages going to m_dir from 1), Session(), SetTimed() (timed capture on, one second), Press(Key),
// StartNumber(), Status() (the status line as shown), Refresh(), Close() (session or window, and
// rig, gone), and FolderTest's PagePath(), Bytes() and FilesInDir(), m_rig and m_messages.
template <typename T>
void RunCell(T& t, const Fault& fault, Stage stage, int side, FollowUp followUp) {
  capture::CaptureSession* session = nullptr;
  const auto waitFile = [&](const QString& name) {
    return QTest::qWaitFor([&] { return QFile::exists(t.PagePath(name)); }, 8000);
  };
  // Nothing in flight and the next camera not about to fire.
  const auto waitSettled = [&] {
    return QTest::qWaitFor(
        [&] { return !session->Shot().InFlight() && !session->IsTimerRunning(2); }, 8000);
  };
  // Waits until the exposure of `page` is awaited, then applies the control line.
  const auto strikeWhileAwaited = [&](const QString& page, const std::string& line) {
    const bool awaited = QTest::qWaitFor(
        [&] { return session->Shot().Exposing() && session->Shot().Current()->fileName == page; },
        8000);
    return awaited && t.m_rig->ApplyControlLine(line).empty();
  };
  const auto followUpKeys = [&](FollowUp f) {
    switch (f) {
      case FollowUp::kEnter:
        return std::vector<Key>{Key::kEnter};
      case FollowUp::kDoubleReplace:
        return std::vector<Key>{Key::kDoubleReplace};
      case FollowUp::kLeftReplace:
        return std::vector<Key>{Key::kLeftReplace};
      case FollowUp::kRightReplace:
        return std::vector<Key>{Key::kRightReplace};
      case FollowUp::kDoubleReplaceTwice:
        return std::vector<Key>(2, Key::kDoubleReplace);
      case FollowUp::kLeftReplaceTwice:
        return std::vector<Key>(2, Key::kLeftReplace);
      case FollowUp::kRightReplaceTwice:
        return std::vector<Key>(2, Key::kRightReplace);
      case FollowUp::kTest:
        return std::vector<Key>{Key::kTest};
      case FollowUp::kPageUp:
        return std::vector<Key>{Key::kPageUp};
    }
    return std::vector<Key>{};
  };

  sim::Options options = T::FastRig();
  // A fault that strikes while a picture is awaited needs a shutter slow enough to be caught
  // open; the other stages run at the rig's quickest.
  options.shutterMs = stage == Stage::kDuring || stage == Stage::kTimed ? 40 : 5;
  if (stage == Stage::kTravels) {
    // Pictures of a few chunks that take a tenth of a second or more to travel.
    options.width = 1600;
    options.height = 1200;
    options.bandwidthMBps = 8;
  }
  t.Open(options);
  if (::testing::Test::HasFatalFailure()) return;
  session = &t.Session();
  session->SetShotDeadline(3000);
  const QString pattern = QString::fromUtf8(fault.line);
  const std::string line = (pattern.contains("%1") ? pattern.arg(side) : pattern).toStdString();
  const bool timed = stage == Stage::kTimed;
  if (timed) {
    t.SetTimed();
    // A countdown second of a tenth of a second: the same countdown, ten times faster.
    session->SetCountdownSecond(100);
  }

  // A good pair first: the pages that must come through untouched.
  t.Press(Key::kEnter);
  ASSERT_TRUE(waitFile("0002.JPG") && waitSettled());
  const QByteArray page1 = t.Bytes(t.PagePath("0001.JPG"));
  const QByteArray page2 = t.Bytes(t.PagePath("0002.JPG"));
  t.m_messages.clear();

  // The fault strikes the pair 0003/0004, on the chosen side.
  const QString struck = side == 0 ? "0003.JPG" : "0004.JPG";
  switch (stage) {
    case Stage::kBefore:
      ASSERT_TRUE(t.m_rig->ApplyControlLine(line).empty());
      t.Press(Key::kEnter);
      break;
    case Stage::kDuring:
      t.Press(Key::kEnter);
      ASSERT_TRUE(strikeWhileAwaited(struck, line));
      break;
    case Stage::kBetween: {
      // The moment the right camera is told to fire, the left picture in: the right camera
      // fires as soon as the left picture is whole, while its file is still being saved, so this
      // is the only moment between the pages that a loaded machine cannot move.
      bool struckNow = false;
      const auto connection = QObject::connect(
          session, &capture::CaptureSession::fired, [&](shot::Side fired, const QString&) {
            if (fired == shot::Side::kRight && !struckNow)
              struckNow = t.m_rig->ApplyControlLine(line).empty();
          });
      t.Press(Key::kEnter);
      ASSERT_TRUE(QTest::qWaitFor([&] { return struckNow; }, 8000));
      QObject::disconnect(connection);
      break;
    }
    case Stage::kTravels: {
      t.Press(Key::kEnter);
      const bool travels = QTest::qWaitFor(
          [&] {
            return session->Shot().Current() && session->Shot().Current()->fileName == struck &&
                   t.Status().startsWith("Downloading");
          },
          8000);
      ASSERT_TRUE(travels && t.m_rig->ApplyControlLine(line).empty());
      break;
    }
    case Stage::kTimed:
      if (fault.line == std::string_view("shutdown %1") ||
          fault.line == std::string_view("unplug %1")) {
        ASSERT_TRUE(strikeWhileAwaited(struck, line));
      } else {
        // Armed during the countdown; the countdown fires the pair.
        ASSERT_TRUE(session->IsTimerRunning(1));
        ASSERT_TRUE(t.m_rig->ApplyControlLine(line).empty());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return session->Shot().InFlight() || session->Shot().Pending(); }, 3000));
      }
      break;
  }
  ASSERT_TRUE(waitSettled()) << "the shot neither completed nor failed";
  if (fault.fails) {
    ASSERT_TRUE(session->Shot().Pending());
    EXPECT_EQ(session->Shot().Current()->fileName, struck);
    EXPECT_FALSE(session->IsBusy() && !fault.removes);
    EXPECT_FALSE(QFile::exists(t.PagePath(struck)));
    EXPECT_EQ(t.m_messages.size(), fault.box ? 1 : 0) << t.m_messages.join(" | ").toStdString();
    if (stage == Stage::kTravels) {
      // The broken transfer is told as what it is, not as the camera layer's code.
      EXPECT_TRUE(t.m_messages.value(0).contains("was disconnected during its shot"))
          << t.m_messages.value(0).toStdString();
    }
    if (!fault.box) {
      EXPECT_EQ(t.Status(), QStringLiteral("Focus failure. Enter retakes %1").arg(struck));
    }
    if (timed) {
      // Timed capture waits for the operator: three countdown seconds pass without a shot.
      QTest::qWait(300);
      EXPECT_FALSE(session->Shot().InFlight());
      EXPECT_FALSE(session->IsTimerRunning(1));
    }
  }
  const qsizetype failureMessages = t.m_messages.size();

  for (const Key key : followUpKeys(followUp)) t.Press(key);
  ASSERT_TRUE(waitSettled());
  if (fault.removes) {
    // Nothing is shot with a camera of the pair missing: every shot command says why.
    for (qsizetype i = failureMessages; i < t.m_messages.size(); ++i) {
      EXPECT_TRUE(t.m_messages[i].contains("is not connected")) << t.m_messages[i].toStdString();
    }
    if (followUp != FollowUp::kPageUp) {
      EXPECT_GT(t.m_messages.size(), failureMessages);
    }
    EXPECT_TRUE(session->Shot().Pending());
  } else {
    // Whatever was pressed retook the failed page (or did nothing); Enter finishes it.
    for (int tries = 0; tries < 3 && session->Shot().Pending(); ++tries) {
      t.Press(Key::kEnter);
      ASSERT_TRUE(waitSettled());
    }
    EXPECT_FALSE(session->Shot().Pending());
    EXPECT_EQ(t.m_messages.size(), failureMessages) << t.m_messages.join(" | ").toStdString();
  }
  if (timed) {
    t.Press(Key::kEnd);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->IsTimerRunning(1); }, 3000));
    ASSERT_TRUE(waitSettled());
  }

  // The pages saved before the fault are as they were, unless a replace pressed with nothing
  // pending rewrote them on purpose.
  if (fault.fails) {
    EXPECT_EQ(t.Bytes(t.PagePath("0001.JPG")), page1);
    EXPECT_EQ(t.Bytes(t.PagePath("0002.JPG")), page2);
  }
  testsupport::ExpectBookIntact(t.m_dir.path(), t.LogPath(), 2);

  if (fault.removes) {
    // Going on with one camera is the operator's choice, made with Refresh; the page of the
    // camera that went is given up only when the operator says so.
    t.Refresh();
    EXPECT_TRUE(session->Shot().Pending());
    session->GiveUpPending();
    EXPECT_FALSE(session->Shot().Pending());
    const QString next = QString::asprintf("%04d.JPG", t.StartNumber());
    t.Press(Key::kEnter);
    ASSERT_TRUE(waitFile(next) && waitSettled());
    EXPECT_EQ(testsupport::CameraOf(t.PagePath(next)), side == 0 ? "B" : "A");
  } else {
    // The next pair lands where the start number says, from the cameras of its sides.
    const int start = t.StartNumber();
    t.Press(Key::kEnter);
    const QString left = QString::asprintf("%04d.JPG", start);
    const QString right = QString::asprintf("%04d.JPG", start + 1);
    ASSERT_TRUE(waitFile(right) && waitSettled());
    EXPECT_EQ(testsupport::CameraOf(t.PagePath(left)), "A");
    EXPECT_EQ(testsupport::CameraOf(t.PagePath(right)), "B");
    EXPECT_EQ(t.StartNumber(), start + 2);
  }
  EXPECT_EQ(t.m_rig->OpenSessions(), 1);
}

// Runs every cell of a fault's row that `wanted(stage, followUp)` keeps, each on a fresh rig and
// an emptied folder; stops at the first cell that fails fatally.
template <typename T, typename Wanted>
void RunRow(T& t, const Fault& fault, Wanted wanted) {
  for (const Stage stage : fault.stages) {
    for (const int side : {0, 1}) {
      // Between the pages, only the right camera is still to fire.
      if (stage == Stage::kBetween && side == 0) continue;
      for (const FollowUp followUp : kFollowUps) {
        if (!wanted(stage, followUp)) continue;
        SCOPED_TRACE(::testing::Message()
                     << fault.name << ", " << (side ? "right" : "left") << " camera, "
                     << Name(stage) << ", then " << Name(followUp));
        RunCell(t, fault, stage, side, followUp);
        t.Close();
        for (const QString& f : t.FilesInDir()) QFile::remove(t.PagePath(f));
        QFile::remove(t.LogPath());
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace faults
