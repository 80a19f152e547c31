// Paginor Capture tests. The camera settings window on its own: camera list, sessions, the
// property panel and the trial picture.
#include <QCryptographicHash>
#include <QFile>
#include <QLineEdit>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "camera/PropertyTables.h"
#include "tests/WaitFor.h"
#include "tests/settings/SettingFixture.h"

namespace settingtest {
namespace {

TEST_F(SettingWindowTest, TwoCamerasAreListedInOrderAndTheFirstIsOpened) {
  Open(FastRig(2));
  EXPECT_EQ(m_window->windowTitle(), "Cameras Setting");
  EXPECT_EQ(Entries(Combo(res::IDC_CS_CAMERA_LIST)),
            QStringList({"Virtual Camera A", "Virtual Camera B"}));
  EXPECT_EQ(Combo(res::IDC_CS_CAMERA_LIST)->currentIndex(), 0);
  EXPECT_EQ(Text(res::IDC_CS_COUNT), "2");
  EXPECT_EQ(Text(res::IDC_CS_SELECTED), "1");
  EXPECT_TRUE(m_window->IsSessionOpen());
  EXPECT_EQ(m_rig->OpenSessions(), 1);
  EXPECT_EQ(CallsStartingWith("OpenSession 0"), 1);
  // No lock commands here, whatever the camera.
  EXPECT_EQ(CallsStartingWith("SendStatusCommand"), 0);
  EXPECT_EQ(RigValue(0, sdk::kPropSaveTo), static_cast<std::int32_t>(sdk::kSaveToHost));
  EXPECT_TRUE(Ctl(res::IDC_CS_TAKE_PICTURE)->isEnabled());
  EXPECT_TRUE(Ctl(res::IDC_CS_CAMERA_LIST)->isEnabled());
  // The focus stays on Take Picture through the refill that the save-destination write causes.
  EXPECT_EVENTUALLY_EQ(CallsStartingWith("GetPropertyDesc 0 0x406"), 2, 5000);
  EXPECT_EQ(m_window->focusWidget(), Ctl(res::IDC_CS_TAKE_PICTURE));
  EXPECT_TRUE(m_messages.isEmpty());

  // The panel shows the camera's settings, each list selected at the camera's value.
  EXPECT_EQ(Status(), "Ready...");
  EXPECT_EQ(Text(res::IDC_CS_MODE), "Manual");
  const struct {
    int id;
    int entries;
    const char* shown;
  } lists[] = {
      {res::IDC_CS_TV, 52, "1/125"},   {res::IDC_CS_AV, 19, "8.0"},
      {res::IDC_CS_ISO, 15, "100"},    {res::IDC_CS_METER_MODE, 4, "Evaluative Metering"},
      {res::IDC_CS_EXPOSURE, 19, "0"},
  };
  for (const auto& l : lists) {
    SCOPED_TRACE(l.id);
    QComboBox* combo = Combo(l.id);
    EXPECT_TRUE(combo->isEnabled());
    EXPECT_EQ(combo->count(), l.entries);
    EXPECT_EQ(combo->currentText(), l.shown);
  }
  // The camera's order, not sorted by text.
  EXPECT_EQ(Combo(res::IDC_CS_EXPOSURE)->itemText(0), "-3");
  EXPECT_EQ(Combo(res::IDC_CS_TV)->itemText(0), "30''");
  EXPECT_EQ(Ctl<QProgressBar>(res::IDC_CS_BATTERY)->value(), 75);
  EXPECT_EQ(Text(res::IDC_CS_BATTERY_TEXT), "75%");

  // The viewer starts fitted; the rotation list shows "0" without being put on the viewer.
  EXPECT_EQ(Combo(res::IDC_CS_VIEW)->currentText(), "Fit");
  EXPECT_EQ(Entries(Combo(res::IDC_CS_VIEW)), QStringList({"Actual", "Fit"}));
  EXPECT_EQ(Entries(Combo(res::IDC_CS_ROTATE)), QStringList({"0", "90", "180", "270"}));
  EXPECT_EQ(Combo(res::IDC_CS_ROTATE)->currentText(), "0");
  auto* viewer = Ctl<CKviewctrl1>(res::IDC_CS_VIEWER);
  EXPECT_TRUE(viewer->FitWidth());
  EXPECT_TRUE(viewer->FitHeight());
  EXPECT_FALSE(Ctl(res::IDC_CS_TRANSFER)->isVisible());
}

// Each value list's field is wide enough for the longest text the camera offers in it: the
// metering modes read whole, "Center-Weighted Average Metering" as much as "Evaluative Metering".
TEST_F(SettingWindowTest, EachValueFieldShowsItsLongestTextWhole) {
  Open(FastRig(1));
  m_window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
  for (const int id : {res::IDC_CS_TV, res::IDC_CS_AV, res::IDC_CS_ISO, res::IDC_CS_METER_MODE,
                       res::IDC_CS_EXPOSURE}) {
    SCOPED_TRACE(id);
    QComboBox* combo = Combo(id);
    QLineEdit* edit = combo->lineEdit();
    ASSERT_NE(edit, nullptr);
    QString longest;
    for (const QString& entry : Entries(combo)) {
      if (edit->fontMetrics().horizontalAdvance(entry) >
          edit->fontMetrics().horizontalAdvance(longest))
        longest = entry;
    }
    ASSERT_FALSE(longest.isEmpty());
    // The field's text stands 2 pixels in from each side, with the cursor after it.
    const QMargins margins = edit->textMargins();
    EXPECT_GE(edit->width() - 4 - margins.left() - margins.right(),
              edit->fontMetrics().horizontalAdvance(longest) + 1)
        << longest.toStdString() << " in a field " << edit->width() << " pixels wide";
    // It stays inside the Properties box, clear of the picture.
    const QRect field(combo->mapTo(m_window.get(), QPoint(0, 0)), combo->size());
    const QWidget* viewer = Ctl(res::IDC_CS_VIEWER);
    EXPECT_LT(field.right(), viewer->mapTo(m_window.get(), QPoint(0, 0)).x());
  }
}

TEST_F(SettingWindowTest, ChoosingTheSecondCameraClosesTheFirstSession) {
  Open(FastRig(2));
  m_rig->ClearCalls();
  ASSERT_TRUE(Choose(Combo(res::IDC_CS_CAMERA_LIST), 1));
  EXPECT_EQ(Text(res::IDC_CS_SELECTED), "2");
  EXPECT_EQ(m_window->Selected(), 1);
  EXPECT_EQ(m_rig->OpenSessions(), 1);
  const auto& calls = m_rig->Calls();
  const auto close = std::find(calls.begin(), calls.end(), "CloseSession 0");
  const auto open = std::find(calls.begin(), calls.end(), "OpenSession 1");
  ASSERT_NE(close, calls.end());
  ASSERT_NE(open, calls.end());
  EXPECT_LT(close, open);
  EXPECT_EQ(CallsStartingWith("SendStatusCommand"), 0);  // camera B has controls, still no lock
  EXPECT_EQ(Status(), "Ready...");
  EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(SettingWindowTest, WithoutCamerasTheListSaysNoneAndNothingOpens) {
  Open(FastRig(0));
  EXPECT_EQ(Entries(Combo(res::IDC_CS_CAMERA_LIST)), QStringList({"(None)"}));
  EXPECT_EQ(Combo(res::IDC_CS_CAMERA_LIST)->currentIndex(), 0);
  EXPECT_EQ(Text(res::IDC_CS_COUNT), "0");
  EXPECT_EQ(Text(res::IDC_CS_SELECTED), "0");
  EXPECT_FALSE(Ctl(res::IDC_CS_CAMERA_LIST)->isEnabled());
  EXPECT_FALSE(Ctl(res::IDC_CS_TAKE_PICTURE)->isEnabled());
  EXPECT_FALSE(m_window->IsSessionOpen());
  EXPECT_EQ(m_window->CameraModel(), nullptr);
  EXPECT_EQ(m_rig->OpenSessions(), 0);
  EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(SettingWindowTest, PluggingAndUnpluggingListAgainAndReopenTheFirstCamera) {
  Open(FastRig(2));
  ASSERT_TRUE(Choose(Combo(res::IDC_CS_CAMERA_LIST), 1));
  ASSERT_EQ(Text(res::IDC_CS_SELECTED), "2");
  const struct {
    const char* line;
    QStringList entries;
    const char* opened;  // the rig's OpenSession call of the camera now open
  } steps[] = {
      // The first camera goes while the second is open: the old second is now the first.
      {"unplug 0", {"Virtual Camera B"}, "OpenSession 1"},
      {"plug", {"Virtual Camera B", "Virtual Camera C"}, "OpenSession 1"},
      // The camera open goes: the one left is opened.
      {"unplug 0", {"Virtual Camera C"}, "OpenSession 2"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.line);
    m_rig->ClearCalls();
    ASSERT_EQ(m_rig->ApplyControlLine(step.line), "");
    EXPECT_EVENTUALLY_EQ(Entries(Combo(res::IDC_CS_CAMERA_LIST)), step.entries, 5000);
    EXPECT_EVENTUALLY_EQ(CallsStartingWith(step.opened), 1, 5000);
    EXPECT_EQ(Text(res::IDC_CS_COUNT), QString::number(step.entries.size()));
    EXPECT_EQ(Text(res::IDC_CS_SELECTED), "1");
    EXPECT_EQ(Combo(res::IDC_CS_CAMERA_LIST)->currentIndex(), 0);
    EXPECT_EQ(m_rig->OpenSessions(), 1);
    EXPECT_EQ(Status(), "Ready...");
  }
  // The last camera goes: "(None)", and the last session's flag and model stay.
  ASSERT_EQ(m_rig->ApplyControlLine("unplug 0"), "");
  EXPECT_EVENTUALLY_EQ(Entries(Combo(res::IDC_CS_CAMERA_LIST)), QStringList({"(None)"}), 5000);
  EXPECT_FALSE(Ctl(res::IDC_CS_TAKE_PICTURE)->isEnabled());
  EXPECT_TRUE(m_window->IsSessionOpen());
  EXPECT_NE(m_window->CameraModel(), nullptr);
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
}

TEST_F(SettingWindowTest, AChosenApertureIsWrittenAndTheCameraValueShownAfterItsEvent) {
  MakeRig(FastRig(1));
  ShapedSdk& shaped = Shape();
  Open();
  QComboBox* av = Combo(res::IDC_CS_AV);
  const int index = av->findText("5.6");
  ASSERT_GE(index, 0);
  m_rig->ClearCalls();
  ASSERT_TRUE(Choose(av, index));
  EXPECT_EQ(RigValue(0, sdk::kPropAv), 0x30);
  EXPECT_EQ(shaped.writeSizes[sdk::kPropAv], std::vector<std::uint32_t>({4}));
  // The refill comes with the camera's change report, after the write.
  const auto& calls = m_rig->Calls();
  const auto write = std::find(calls.begin(), calls.end(), "SetPropertyData 0 0x405 4 48");
  ASSERT_NE(write, calls.end());
  EXPECT_EQ(std::find(write, calls.end(), "GetPropertyDesc 0 0x405"), calls.end());
  EXPECT_EVENTUALLY_TRUE(
      [&] {
        const auto now = m_rig->Calls();
        return std::find(now.begin(), now.end(), "GetPropertyDesc 0 0x405") != now.end();
      }(),
      5000);
  EXPECT_EQ(av->currentText(), "5.6");
  EXPECT_EQ(Status(), "Ready...");

  // A value changed on the camera itself shows after its report too.
  const std::int32_t iso400 = 0x58;
  sdk::CameraRef camera = RigCamera(0);
  ASSERT_EQ(m_rig->SdkSetPropertyData(camera, sdk::kPropISOSpeed, 0, 4, &iso400), 0u);
  m_rig->SdkRelease(camera);
  EXPECT_EVENTUALLY_EQ(Combo(res::IDC_CS_ISO)->currentText(), QString("400"), 5000);
  EXPECT_TRUE(m_messages.isEmpty());
}

// Types into a value list as the operator does: clicks into its field, types over what it shows,
// and ends with `end` (Enter, or Tab to leave the list).
void TypeInto(QComboBox* combo, const QString& text, Qt::Key end) {
  QTest::mouseClick(combo->lineEdit(), Qt::LeftButton);
  QWidget* focus = QApplication::focusWidget();
  ASSERT_TRUE(focus == combo || focus == combo->lineEdit());
  QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(focus, Qt::Key_Delete);
  QTest::keyClicks(focus, text);
  QTest::keyClick(focus, end);
}

std::string Prefixed(const char* call, sdk::PropertyId property) {
  return QString::asprintf("%s 0 0x%x", call, static_cast<unsigned>(property)).toStdString();
}

// A value the camera refuses is named in the status line with the camera's reason, and the list
// shows the value read back from the camera, not the entry the camera did not take.
TEST_F(SettingWindowTest, ARefusedValueIsReportedAndTheListReadsTheCameraValueBack) {
  MakeRig(FastRig(1));
  // The camera lists an aperture (f/1.8) that is outside its range when asked for.
  Shape().allowed[sdk::kPropAv] = {0x14, 0x30, 0x38};
  Open();
  const struct {
    int id;
    sdk::PropertyId property;
    const char* chosen;
    sdk::Error failure;  // 0: the camera refuses the value by itself
    const char* status;
    const char* shown;  // the camera's value
  } cases[] = {
      {res::IDC_CS_TV, sdk::kPropTv, "1/250", sdk::kErrDeviceBusy,
       "Virtual Camera A refused 1/250 for Time Value: Device busy. Error code : 0x00000081",
       "1/125"},
      {res::IDC_CS_AV, sdk::kPropAv, "1.8", 0,
       "Virtual Camera A refused 1.8 for Aperture Value: Invalid property value. "
       "Error code : 0x0000201c",
       "8.0"},
      {res::IDC_CS_ISO, sdk::kPropISOSpeed, "400", sdk::kErrOperationRefused,
       "Virtual Camera A refused 400 for ISO: Operation refused. Error code : 0x0000a005", "100"},
      // A code without a text is given by its number alone.
      {res::IDC_CS_METER_MODE, sdk::kPropMeteringMode, "Spot Metering", 0x12345,
       "Virtual Camera A refused Spot Metering for Metering Mode: Error code : 0x00012345",
       "Evaluative Metering"},
      {res::IDC_CS_EXPOSURE, sdk::kPropExposureCompensation, "+1", sdk::kErrCommDisconnected,
       "Virtual Camera A refused +1 for Exposure Compensation: Port disconnected. "
       "Error code : 0x000000c1",
       "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    QComboBox* combo = Combo(c.id);
    const std::int32_t before = RigValue(0, c.property);
    if (c.failure) m_rig->FailNext(sim::Op::kSetPropertyData, c.failure);
    m_rig->ClearCalls();
    ASSERT_TRUE(Choose(combo, combo->findText(c.chosen)));
    EXPECT_EQ(Status(), c.status);
    EXPECT_EQ(combo->currentText(), c.shown);
    // Read from the camera after it refused.
    const auto calls = m_rig->Calls();
    const auto starts = [](const std::string& prefix) {
      return [prefix](const std::string& call) { return call.rfind(prefix, 0) == 0; };
    };
    const auto write =
        std::find_if(calls.begin(), calls.end(), starts(Prefixed("SetPropertyData", c.property)));
    ASSERT_NE(write, calls.end());
    EXPECT_NE(std::find_if(write, calls.end(), starts(Prefixed("GetPropertyData", c.property))),
              calls.end());
    EXPECT_EQ(RigValue(0, c.property), before);
  }
  // The next value the camera takes is shown as usual.
  ASSERT_TRUE(Choose(Combo(res::IDC_CS_AV), Combo(res::IDC_CS_AV)->findText("5.6")));
  EXPECT_EVENTUALLY_EQ(Status(), QString("Ready..."), 5000);
  EXPECT_EQ(RigValue(0, sdk::kPropAv), 0x30);
  EXPECT_TRUE(m_window->isVisible());
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
}

// Typed text is written only when it is the whole text of an entry, taken with Enter or on
// leaving the list; anything else is refused and the list shows the camera's value again. Enter
// in a list never reaches the default button: the window stays open, whatever was typed.
TEST_F(SettingWindowTest, TypedTextIsTakenOnlyAsAnEntryAndEnterInAListKeepsTheWindowOpen) {
  Open(FastRig(1));
  m_window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
  const struct {
    int id;
    sdk::PropertyId property;
    const char* typed;
    Qt::Key end;
    std::int32_t camera;  // the camera's value afterwards
    const char* shown;
    const char* status;
  } cases[] = {
      {res::IDC_CS_AV, sdk::kPropAv, "abc", Qt::Key_Return, 0x38, "8.0",
       "\"abc\" is not in the Aperture Value list"},
      // The start of an entry ("5.6") is not that entry.
      {res::IDC_CS_AV, sdk::kPropAv, "5", Qt::Key_Return, 0x38, "8.0",
       "\"5\" is not in the Aperture Value list"},
      // A fraction of a second is its whole text, "1/125", not its denominator.
      {res::IDC_CS_TV, sdk::kPropTv, "125", Qt::Key_Enter, 0x70, "1/125",
       "\"125\" is not in the Time Value list"},
      {res::IDC_CS_TV, sdk::kPropTv, "1/500", Qt::Key_Enter, 0x80, "1/500", "Ready..."},
      // Leaving the list takes an entry's whole text as Enter does.
      {res::IDC_CS_ISO, sdk::kPropISOSpeed, "400", Qt::Key_Tab, 0x58, "400", "Ready..."},
      {res::IDC_CS_EXPOSURE, sdk::kPropExposureCompensation, "+1.0", Qt::Key_Tab, 0x00, "0",
       "\"+1.0\" is not in the Exposure Compensation list"},
      {res::IDC_CS_AV, sdk::kPropAv, "5.6", Qt::Key_Return, 0x30, "5.6", "Ready..."},
      // An entry's text in another case names it.
      {res::IDC_CS_METER_MODE, sdk::kPropMeteringMode, "spot metering", Qt::Key_Return, 1,
       "Spot Metering", "Ready..."},
      {res::IDC_CS_METER_MODE, sdk::kPropMeteringMode, "", Qt::Key_Return, 1, "Spot Metering",
       "\"\" is not in the Metering Mode list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    QComboBox* combo = Combo(c.id);
    const bool written = RigValue(0, c.property) != c.camera;  // each change is one write
    m_rig->ClearCalls();
    TypeInto(combo, c.typed, c.end);
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(CallsStartingWith(Prefixed("SetPropertyData", c.property)), written ? 1 : 0);
    EXPECT_EVENTUALLY_EQ(Status(), QString(c.status), 5000);
    EXPECT_EQ(combo->currentText(), c.shown);
    EXPECT_EQ(RigValue(0, c.property), c.camera);
  }

  // Enter after a choice from the drop-down writes nothing more and leaves the window open.
  QComboBox* tv = Combo(res::IDC_CS_TV);
  ASSERT_TRUE(Choose(tv, tv->findText("1/250")));
  EXPECT_EVENTUALLY_EQ(RigValue(0, sdk::kPropTv), 0x78, 5000);
  m_rig->ClearCalls();
  tv->setFocus();
  PressKey(m_window.get(), Qt::Key_Return);
  EXPECT_TRUE(m_window->isVisible());
  EXPECT_EQ(CallsStartingWith("SetPropertyData"), 0);
  EXPECT_EQ(tv->currentText(), "1/250");
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
}

TEST_F(SettingWindowTest, ATextSharedByTwoCodesWritesTheFirstAndAnUnnamedValueWritesNothing) {
  MakeRig(FastRig(1));
  ShapedSdk& shaped = Shape();
  // Both codes of "20''" (the rig takes only the first), and a code no row names.
  shaped.allowed[sdk::kPropTv] = {0x14, 0x15, 0x70, 0x7F};
  Open();
  QComboBox* tv = Combo(res::IDC_CS_TV);
  ASSERT_EQ(Entries(tv), QStringList({"20''", "20''", "1/125", ""}));
  ASSERT_EQ(tv->currentIndex(), 2);
  ASSERT_TRUE(Choose(tv, 1));
  EXPECT_EQ(RigValue(0, sdk::kPropTv), 0x14);
  EXPECT_EVENTUALLY_EQ(tv->currentIndex(), 0, 5000);
  // The empty entry would read back as 0, a value nobody chose.
  shaped.writeSizes.clear();
  ASSERT_TRUE(Choose(tv, 3));
  EXPECT_TRUE(shaped.writeSizes[sdk::kPropTv].empty());
  EXPECT_EQ(RigValue(0, sdk::kPropTv), 0x14);
  EXPECT_EQ(tv->currentIndex(), 0);  // the camera's value again
}

// A camera that offers values the tables have no row for, as a real body does: for the
// properties it holds, the value is its own and it takes only the listed codes.
class OwnValuesSdk : public ShapedSdk {
 public:
  using ShapedSdk::ShapedSdk;
  std::map<sdk::PropertyId, std::int32_t> held;

  sdk::Error SdkGetPropertyData(sdk::CameraRef camera, sdk::PropertyId property, std::int32_t param,
                                std::uint32_t size, void* outData) override {
    if (!held.count(property) || size != 4)
      return ShapedSdk::SdkGetPropertyData(camera, property, param, size, outData);
    readSizes[property].push_back(size);
    std::memcpy(outData, &held[property], 4);
    return sdk::kOk;
  }
  sdk::Error SdkSetPropertyData(sdk::CameraRef camera, sdk::PropertyId property, std::int32_t param,
                                std::uint32_t size, const void* data) override {
    if (!held.count(property))
      return ShapedSdk::SdkSetPropertyData(camera, property, param, size, data);
    writeSizes[property].push_back(size);
    std::int32_t value = 0;
    std::memcpy(&value, data, 4);
    const std::vector<std::int32_t>& listed = allowed[property];
    if (std::find(listed.begin(), listed.end(), value) == listed.end())
      return sdk::kErrInvalidPropertyValue;
    held[property] = value;
    return sdk::kOk;
  }
};

// Values no table row names show as the camera writes them, the camera's value among them, and
// choosing one (from the drop-down or typed) writes that value back, even where its text is
// also a row's text for another value.
TEST_F(SettingWindowTest, ACamerasOwnValuesAreShownAndWrittenBack) {
  MakeRig(FastRig(1));
  m_shaped = std::make_unique<OwnValuesSdk>(*m_rig);
  auto& camera = static_cast<OwnValuesSdk&>(*m_shaped);
  const std::int32_t fastest = settings::CodeForCameraText(settings::kTvTable, "1/16000");
  const std::int32_t minute = settings::CodeForCameraText(settings::kTvTable, "60");  // 60 s
  const std::int32_t average = settings::CodeForCameraText(settings::kMeterModeTable, "Average");
  const std::int32_t multiSpot =
      settings::CodeForCameraText(settings::kMeterModeTable, "Multi Spot");
  const std::int32_t autoIso = settings::CodeForCameraText(settings::kIsoTable, "Auto");
  const std::int32_t scene = settings::CodeForCameraText(settings::kAEModeTable, "Scene");
  camera.allowed[sdk::kPropTv] = {0x68, 0x70, 0xA0, fastest, minute};
  camera.allowed[sdk::kPropMeteringMode] = {average, 5, multiSpot, 1};
  camera.allowed[sdk::kPropISOSpeed] = {autoIso, 0x48, 0x50};
  camera.held = {{sdk::kPropTv, 0x70},
                 {sdk::kPropMeteringMode, average},
                 {sdk::kPropISOSpeed, 0x48},
                 {sdk::kPropAEMode, scene}};
  Open();
  m_window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));

  QComboBox* tv = Combo(res::IDC_CS_TV);
  QComboBox* meter = Combo(res::IDC_CS_METER_MODE);
  QComboBox* iso = Combo(res::IDC_CS_ISO);
  // The table's fractions read as fractions on screen; the camera's "60" is its 60 seconds.
  EXPECT_EQ(Entries(tv), QStringList({"1/60", "1/125", "1/8000", "1/16000", "60"}));
  EXPECT_EQ(tv->currentText(), "1/125");
  EXPECT_EQ(Entries(meter), QStringList({"Average", "Center-Weighted Average Metering",
                                         "Multi Spot", "Spot Metering"}));
  EXPECT_EQ(meter->currentIndex(), 0);
  EXPECT_EQ(Entries(iso), QStringList({"Auto", "100", "200"}));
  EXPECT_EQ(Text(res::IDC_CS_MODE), "Scene");

  const struct {
    QComboBox* list;
    sdk::PropertyId property;
    int chosen;
    std::int32_t written;
  } choices[] = {
      {tv, sdk::kPropTv, 3, fastest},
      {tv, sdk::kPropTv, 4, minute},  // the camera's 60 seconds, not the table's 1/60
      {tv, sdk::kPropTv, 0, 0x68},
      {meter, sdk::kPropMeteringMode, 2, multiSpot},
      {meter, sdk::kPropMeteringMode, 1, 5},
  };
  for (const auto& c : choices) {
    SCOPED_TRACE(testing::Message() << c.list->itemText(c.chosen).toStdString());
    camera.writeSizes.clear();
    ASSERT_TRUE(Choose(c.list, c.chosen));
    EXPECT_EQ(camera.held[c.property], c.written);
    EXPECT_EQ(camera.writeSizes[c.property], std::vector<std::uint32_t>({4}));
    EXPECT_EQ(c.list->currentIndex(), c.chosen);
    EXPECT_EQ(Status(), "Ready...");
  }

  // Typed in another case, the camera's own text names its entry as a row's text does.
  TypeInto(iso, "auto", Qt::Key_Return);
  EXPECT_EQ(camera.held[sdk::kPropISOSpeed], autoIso);
  EXPECT_EQ(iso->currentText(), "Auto");
  EXPECT_EQ(Status(), "Ready...");
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
}

TEST_F(SettingWindowTest, AnEmptyAllowedListDisablesOnlyItsList) {
  MakeRig(FastRig(1));
  Shape().allowed[sdk::kPropISOSpeed] = {};
  Open();
  EXPECT_FALSE(Combo(res::IDC_CS_ISO)->isEnabled());
  EXPECT_EQ(Combo(res::IDC_CS_ISO)->count(), 0);
  for (int id : {res::IDC_CS_TV, res::IDC_CS_AV, res::IDC_CS_METER_MODE, res::IDC_CS_EXPOSURE}) {
    EXPECT_TRUE(Combo(id)->isEnabled()) << id;
    EXPECT_GT(Combo(id)->count(), 0) << id;
  }
  EXPECT_EQ(Status(), "Ready...");
  EXPECT_TRUE(Ctl(res::IDC_CS_TAKE_PICTURE)->isEnabled());
}

TEST_F(SettingWindowTest, AFailingApertureQueryStopsTheFillAtTheAperture) {
  MakeRig(FastRig(1));
  ShapedSdk& shaped = Shape();
  Open();
  ASSERT_EQ(Status(), "Ready...");
  // The camera changes its shutter speed and ISO, then cannot list its apertures.
  shaped.failDesc[sdk::kPropAv] = sdk::kErrDeviceBusy;
  const std::int32_t tv250 = 0x78, iso400 = 0x58;
  sdk::CameraRef camera = RigCamera(0);
  ASSERT_EQ(m_rig->SdkSetPropertyData(camera, sdk::kPropTv, 0, 4, &tv250), 0u);
  ASSERT_EQ(m_rig->SdkSetPropertyData(camera, sdk::kPropISOSpeed, 0, 4, &iso400), 0u);
  m_rig->SdkRelease(camera);
  EXPECT_EVENTUALLY_EQ(Status(), QString("Waiting..."), 5000);
  EXPECT_EQ(Combo(res::IDC_CS_TV)->currentText(), "1/250");  // filled before the failure
  EXPECT_EQ(Combo(res::IDC_CS_AV)->currentText(), "8.0");   // as it was
  EXPECT_EQ(Combo(res::IDC_CS_ISO)->currentText(), "100");  // as it was
  EXPECT_FALSE(Ctl(res::IDC_CS_TAKE_PICTURE)->isEnabled());
  EXPECT_TRUE(m_messages.isEmpty());
  // The next report fills the panel whole again.
  shaped.failDesc.clear();
  camera = RigCamera(0);
  const std::int32_t spot = 1;
  ASSERT_EQ(m_rig->SdkSetPropertyData(camera, sdk::kPropMeteringMode, 0, 4, &spot), 0u);
  m_rig->SdkRelease(camera);
  EXPECT_EVENTUALLY_EQ(Status(), QString("Ready..."), 5000);
  EXPECT_EQ(Combo(res::IDC_CS_ISO)->currentText(), "400");
  EXPECT_TRUE(Ctl(res::IDC_CS_TAKE_PICTURE)->isEnabled());
}

TEST_F(SettingWindowTest, BatteryLevelsShowAsBarAndText) {
  const struct {
    int level;
    int bar;
    const char* text;
  } cases[] = {
      {75, 75, "75%"}, {100, 100, "100%"}, {101, 100, "AC"}, {250, 100, "AC"}, {0, 0, "0%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    sim::Options options = FastRig(1);
    options.battery = c.level;
    m_window.reset();
    Open(options);
    EXPECT_EQ(Ctl<QProgressBar>(res::IDC_CS_BATTERY)->value(), c.bar);
    EXPECT_EQ(Text(res::IDC_CS_BATTERY_TEXT), c.text);
  }
  // A level the camera reports later is shown after its report.
  ASSERT_EQ(m_rig->ApplyControlLine("battery 0 101"), "");
  EXPECT_EVENTUALLY_EQ(Text(res::IDC_CS_BATTERY_TEXT), QString("AC"), 5000);
  EXPECT_EQ(Ctl<QProgressBar>(res::IDC_CS_BATTERY)->value(), 100);
}

TEST_F(SettingWindowTest, AnswersOutOfShapeAreBounded) {
  MakeRig(FastRig(1));
  ShapedSdk& shaped = Shape();
  // More codes than the record holds; a value wider than 4 bytes; a value not in its list.
  shaped.reportedCount[sdk::kPropTv] = 500;
  shaped.reportedSize[sdk::kPropAv] = 8;
  shaped.allowed[sdk::kPropMeteringMode] = {1, 4, 5};
  Open();
  EXPECT_EQ(Combo(res::IDC_CS_TV)->count(), 128);
  // The aperture was never read: its list stays as the window started.
  EXPECT_EQ(Combo(res::IDC_CS_AV)->count(), 0);
  for (std::uint32_t size : shaped.readSizes[sdk::kPropAv]) EXPECT_LE(size, 4u);
  EXPECT_EQ(Entries(Combo(res::IDC_CS_METER_MODE)),
            QStringList({"Spot Metering", "Partial Metering", "Center-Weighted Average Metering"}));
  EXPECT_EQ(Combo(res::IDC_CS_METER_MODE)->currentIndex(), -1);
  // The lists after them are filled as usual.
  EXPECT_EQ(Combo(res::IDC_CS_EXPOSURE)->currentText(), "0");
  EXPECT_EQ(Status(), "Ready...");
  // A size above 4 bytes is not written either.
  shaped.reportedSize[sdk::kPropTv] = 8;
  ASSERT_TRUE(Choose(Combo(res::IDC_CS_TV), 3));
  EXPECT_TRUE(shaped.writeSizes[sdk::kPropTv].empty());
}

TEST_F(SettingWindowTest, ATrialPictureLandsWholeAndIsShownFittedAndTurned) {
  MakeRig(FastRig(1));
  const QString log = m_dir.filePath("rig.log");
  m_rig->SetLogPath(log.toStdString());
  Open();
  auto* viewer = Ctl<CKviewctrl1>(res::IDC_CS_VIEWER);
  QTest::mouseClick(Ctl(res::IDC_CS_TAKE_PICTURE), Qt::LeftButton);
  EXPECT_EVENTUALLY_EQ(Status(), QString("Complete..."), 5000);
  EXPECT_FALSE(Ctl(res::IDC_CS_TRANSFER)->isVisible());
  EXPECT_EQ(Ctl<QProgressBar>(res::IDC_CS_TRANSFER)->value(), 0);

  QFile picture(m_dir.filePath("test_cam.jpg"));
  ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
  const QByteArray bytes = picture.readAll();
  const QByteArray sum = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
  std::ifstream logFile(log.toStdString());
  std::string line;
  ASSERT_TRUE(std::getline(logFile, line));
  EXPECT_EQ(QString::fromStdString(line),
            QString("Virtual Camera A\t1\t%1\t%2").arg(bytes.size()).arg(QString(sum)));

  // Shown fitted into the viewer, then turned a quarter.
  EXPECT_EQ(viewer->ImageFile(), "test_cam.jpg");
  EXPECT_EVENTUALLY_EQ(viewer->DisplayedFile(), QFileInfo(picture).absoluteFilePath(), 5000);
  EXPECT_EVENTUALLY_TRUE(!viewer->IsDecoding(), 5000);
  EXPECT_EQ(viewer->OptionValue(CKviewctrl1::Option::kNewPictureFlag), 1);
  EXPECT_EQ(viewer->OptionValue(CKviewctrl1::Option::kNewPictureLevel), 255);
  const QSize fitted = viewer->DisplayedImageSize();
  EXPECT_GT(fitted.width(), fitted.height());  // the rig's pictures are landscape
  EXPECT_LE(fitted.width(), viewer->width());
  ASSERT_TRUE(Choose(Combo(res::IDC_CS_ROTATE), 1));
  EXPECT_EQ(viewer->Rotation(), 1);
  EXPECT_EVENTUALLY_TRUE(!viewer->IsDecoding() && viewer->DisplayedImageSize().height() >
                                                        viewer->DisplayedImageSize().width(),
                           5000);
  // "Actual" shows it at its own size.
  ASSERT_TRUE(Choose(Combo(res::IDC_CS_VIEW), 0));
  EXPECT_FALSE(viewer->FitWidth());
  EXPECT_FALSE(viewer->FitHeight());
  EXPECT_EVENTUALLY_EQ(viewer->DisplayedImageSize(), QSize(320, 480), 5000);
  EXPECT_TRUE(m_messages.isEmpty());

  // A second trial picture replaces the first.
  QTest::mouseClick(Ctl(res::IDC_CS_TAKE_PICTURE), Qt::LeftButton);
  EXPECT_EVENTUALLY_TRUE(
      sim::ReadJpegCommentOfFile(m_dir.filePath("test_cam.jpg").toStdString()) ==
          "Virtual Camera A #000002",
      5000);
}

TEST_F(SettingWindowTest, ABrokenTransferKeepsThePreviousTrialPicture) {
  Open(FastRig(1));
  QTest::mouseClick(Ctl(res::IDC_CS_TAKE_PICTURE), Qt::LeftButton);
  EXPECT_EVENTUALLY_EQ(Status(), QString("Complete..."), 5000);
  const std::string first =
      sim::ReadJpegCommentOfFile(m_dir.filePath("test_cam.jpg").toStdString());
  ASSERT_EQ(first, "Virtual Camera A #000001");
  ASSERT_EQ(m_rig->ApplyControlLine("fail-download 0 50"), "");
  QTest::mouseClick(Ctl(res::IDC_CS_TAKE_PICTURE), Qt::LeftButton);
  EXPECT_EVENTUALLY_EQ(m_messages.size(), 1, 5000);
  EXPECT_TRUE(Ctl(res::IDC_CS_TRANSFER)->isVisible());
  EXPECT_EQ(sim::ReadJpegCommentOfFile(m_dir.filePath("test_cam.jpg").toStdString()), first);
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList({"test_cam.jpg"}));
  // The broken stream was given back; only the window's camera is held, until it goes.
  EXPECT_EQ(m_rig->OutstandingReferences(), 1);
  m_window.reset();
  EXPECT_EQ(m_rig->OutstandingReferences(), 0);
}

TEST_F(SettingWindowTest, TakePictureBeforeAnyCameraWasOpenedDoesNothing) {
  MakeRig(FastRig(2));
  // The listing fails, so no camera is opened while Take Picture stays as the template has it.
  m_rig->FailNext(sim::Op::kGetCameraList, sdk::kErrCommDisconnected);
  Open();
  ASSERT_EQ(m_messages.size(), 1);
  ASSERT_EQ(m_window->CameraModel(), nullptr);
  ASSERT_TRUE(Ctl(res::IDC_CS_TAKE_PICTURE)->isEnabled());
  m_rig->ClearCalls();
  QTest::mouseClick(Ctl(res::IDC_CS_TAKE_PICTURE), Qt::LeftButton);
  EXPECT_EQ(CallsStartingWith("SendCommand"), 0);
  EXPECT_FALSE(Ctl(res::IDC_CS_TRANSFER)->isVisible());
  EXPECT_EQ(m_messages.size(), 1);
}

TEST_F(SettingWindowTest, AnOpenThatFailsIsReportedWithItsCode) {
  MakeRig(FastRig(2));
  m_rig->FailNext(sim::Op::kOpenSession, sdk::kErrDeviceBusy);
  Open();
  EXPECT_EQ(m_messages, QStringList({"Device busy.\n\nError code : 0x00000081"}));
  EXPECT_FALSE(m_window->IsSessionOpen());
  EXPECT_NE(m_window->CameraModel(), nullptr);  // built before the session failed
  // Choosing again opens it.
  ASSERT_TRUE(Choose(Combo(res::IDC_CS_CAMERA_LIST), 0));
  EXPECT_TRUE(m_window->IsSessionOpen());
  EXPECT_EQ(Status(), "Ready...");
}

TEST_F(SettingWindowTest, AShutDownCameraIsClosedWithoutAMessage) {
  Open(FastRig(2));
  ASSERT_EQ(m_rig->OpenSessions(), 1);
  ASSERT_EQ(m_rig->ApplyControlLine("shutdown 0"), "");
  EXPECT_EVENTUALLY_EQ(m_rig->OpenSessions(), 0, 5000);
  EXPECT_TRUE(m_window->IsSessionOpen());  // the flag stays
  EXPECT_TRUE(m_messages.isEmpty());
  // Choosing a camera closes again first; a refusal of that close stops the open.
  m_rig->FailNext(sim::Op::kCloseSession, sdk::kErrDeviceBusy);
  m_rig->ClearCalls();
  ASSERT_TRUE(Choose(Combo(res::IDC_CS_CAMERA_LIST), 1));
  EXPECT_EQ(m_messages, QStringList({"Device busy.\n\nError code : 0x00000081"}));
  EXPECT_EQ(CallsStartingWith("OpenSession"), 0);
}

// However the window ends, its session closes once and its handlers are taken back: a change
// on the camera afterwards reaches no window.
TEST_F(SettingWindowTest, EachWayOfEndingClosesTheSessionOnceAndTakesTheHandlersBack) {
  const struct {
    const char* way;
    std::function<void(CCamSetting*)> end;
    int result;
  } ways[] = {
      {"OK", [](CCamSetting* w) { QTest::mouseClick(w->Control(res::IDC_CS_OK), Qt::LeftButton); },
       QDialog::Accepted},
      {"close box", [](CCamSetting* w) { w->close(); }, QDialog::Rejected},
      {"Escape", [](CCamSetting* w) { PressKey(w, Qt::Key_Escape); }, QDialog::Rejected},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.way);
    m_window.reset();
    Open(FastRig(2));
    ASSERT_EQ(m_rig->OpenSessions(), 1);
    // While the window is open, a change on the camera refills its panel.
    sdk::CameraRef camera = RigCamera(0);
    const std::int32_t iso200 = 0x50, iso400 = 0x58;
    ASSERT_EQ(m_rig->SdkSetPropertyData(camera, sdk::kPropISOSpeed, 0, 4, &iso200), 0u);
    EXPECT_EVENTUALLY_EQ(Combo(res::IDC_CS_ISO)->currentText(), QString("200"), 5000);

    m_rig->ClearCalls();
    w.end(m_window.get());
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_EQ(m_window->result(), w.result);
    EXPECT_EQ(CallsStartingWith("CloseSession"), 1);
    EXPECT_EQ(m_rig->OpenSessions(), 0);

    // The camera's session opened by someone else: its changes and pictures reach no window.
    ASSERT_EQ(m_rig->SdkOpenSession(camera), 0u);
    m_rig->ClearCalls();
    ASSERT_EQ(m_rig->SdkSetPropertyData(camera, sdk::kPropISOSpeed, 0, 4, &iso400), 0u);
    // The rig delivers the change report from the event loop; a handler left behind would
    // refill the ended window's panel now, and call into freed memory once it is gone.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(CallsStartingWith("GetPropertySize"), 0);
    m_window.reset();
    m_rig->SdkCloseSession(camera);
    m_rig->SdkRelease(camera);
    EXPECT_TRUE(m_messages.isEmpty());
  }
}

}  // namespace
}  // namespace settingtest
