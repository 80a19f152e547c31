// Paginor Capture. Tests of the simulated rig through the camera SDK interface.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QImage>
#include <QSignalSpy>
#include <QTransform>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "RigTestSupport.h"
#include "camera/FileStream.h"

namespace {

using rigtest::FastOptions;
using rigtest::OpenCamera;
using rigtest::Program;
using rigtest::ReadProperty;

// Runs the simulated rig through the SDK interface as a program would: open a camera, send a shot,
// wait for the event, transfer the picture, give the references back. Tests on the first fixture
// build a rig with the options they need; the fault fixture opens camera 0 beforehand, and its
// tests spoil operations with control lines. Events must come after a call and not inside it, so a
// test acts, lets the event loop run until a condition or a deadline, and then checks what its
// handlers recorded. Reference counts, open sessions, the call log and folder listings show what
// was left behind.
std::pair<sdk::Event, std::uint32_t> Ev(sdk::Event event, std::uint32_t value) {
  return {event, value};
}

// Writes through `subType` without a check, so it must not be null. The expectation does not stop
// the test: after a failed call the caller still gets whatever `info` holds.
std::string Description(sdk::ICameraSdk& sdk, sdk::CameraRef camera, std::uint32_t* subType) {
  sdk::DeviceInfo info;
  EXPECT_EQ(sdk.SdkGetDeviceInfo(camera, &info), 0u);
  *subType = info.deviceSubType;
  return info.szDeviceDescription;
}

// Waits, with a deadline, until `done` holds; runs the event loop meanwhile.
template <typename F>
bool WaitFor(F done, int ms = 5000) {
  // Answers false at the deadline and does not fail the test by itself, so callers assert the
  // result.
  return QTest::qWaitFor(done, ms);
}

// Gives each test a temporary folder of its own, so a folder listing shows only what that test
// made. A derived fixture that overrides SetUp has to call this one to keep the check on the
// folder.
class SimRigTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  std::string Path(const char* name) const { return dir_.filePath(name).toStdString(); }

  // As a member of the base class it outlives both a rig local to a test body and the `rig_` of
  // the derived fixture, so the folder still exists while the rig is torn down.
  QTemporaryDir dir_;
};

TEST_F(SimRigTest, ListsThreeCamerasInAStableOrderWithNamesAndSubTypes) {
  sim::SimRig rig(FastOptions("cameras=3"));
  ASSERT_EQ(rig.SdkInitialize(), 0u);
  // The second round takes a fresh list and must find the same cameras in the same places.
  for (int round = 0; round < 2; ++round) {
    sdk::CameraListRef list = nullptr;
    ASSERT_EQ(rig.SdkGetCameraList(&list), 0u);
    std::uint32_t count = 0;
    ASSERT_EQ(rig.SdkGetChildCount(list, &count), 0u);
    ASSERT_EQ(count, 3u);
    const char* names[] = {"Virtual Camera A", "Virtual Camera B", "Virtual Camera C"};
    const std::uint32_t subTypes[] = {0, 1, 1};
    for (int i = 0; i < 3; ++i) {
      sdk::CameraRef camera = nullptr;
      ASSERT_EQ(rig.SdkGetChildAtIndex(list, i, &camera), 0u);
      std::uint32_t subType = 99;
      EXPECT_EQ(Description(rig, camera, &subType), names[i]);
      EXPECT_EQ(subType, subTypes[i]);
      EXPECT_EQ(rig.SdkRelease(camera), 0u);
    }
    sdk::CameraRef past = nullptr;
    // With three cameras the valid indexes are 0 to 2. One past the end and one below the start
    // are both refused, and neither may write to `past`.
    EXPECT_EQ(rig.SdkGetChildAtIndex(list, 3, &past), sdk::kErrInvalidIndex);
    EXPECT_EQ(rig.SdkGetChildAtIndex(list, -1, &past), sdk::kErrInvalidIndex);
    EXPECT_EQ(past, nullptr);
    EXPECT_EQ(rig.SdkRelease(list), 0u);
  }
  // Each round took one list and three cameras, so eight references were handed out in all and
  // each was released.
  EXPECT_EQ(rig.OutstandingReferences(), 0);
  EXPECT_EQ(rig.SdkTerminate(), 0u);
}

TEST_F(SimRigTest, ReleasedOrUnknownReferencesAreRefused) {
  sim::SimRig rig(FastOptions());
  sdk::CameraListRef list = nullptr;
  ASSERT_EQ(rig.SdkGetCameraList(&list), 0u);
  ASSERT_EQ(rig.SdkRelease(list), 0u);
  std::uint32_t count = 0;
  // The test still holds the pointer, but it names nothing in the rig any more. The rig has to
  // recognise that without following it, and a second release must be refused rather than counted.
  EXPECT_EQ(rig.SdkGetChildCount(list, &count), sdk::kErrInvalidHandle);
  EXPECT_EQ(rig.SdkRelease(list), sdk::kErrInvalidHandle);
  // The address of a plain int serves as a reference the rig never gave out; reading a camera
  // through it would be invalid.
  int notAnObject = 0;
  EXPECT_EQ(rig.SdkOpenSession(reinterpret_cast<sdk::CameraRef>(&notAnObject)),
            sdk::kErrInvalidHandle);
}

TEST_F(SimRigTest, FailNextSpoilsOnlyTheNextCallsOfThatOperation) {
  sim::SimRig rig(FastOptions());
  rig.FailNext(sim::Op::kGetCameraList, sdk::kErrDevice);
  // Faults for two operations are armed at once. The two for SdkGetChildCount must survive the
  // list calls in between and be spent only by their own operation.
  rig.FailNext(sim::Op::kGetChildCount, sdk::kErrCommUsbBus, 2);
  sdk::CameraListRef list = nullptr;
  EXPECT_EQ(rig.SdkGetCameraList(&list), sdk::kErrDevice);
  EXPECT_EQ(list, nullptr);
  ASSERT_EQ(rig.SdkGetCameraList(&list), 0u);
  // The true count is 2, so a value still at 77 after the failures shows that a failed call leaves
  // the output untouched.
  std::uint32_t count = 77;
  EXPECT_EQ(rig.SdkGetChildCount(list, &count), sdk::kErrCommUsbBus);
  EXPECT_EQ(rig.SdkGetChildCount(list, &count), sdk::kErrCommUsbBus);
  EXPECT_EQ(count, 77u);
  EXPECT_EQ(rig.SdkGetChildCount(list, &count), 0u);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(rig.SdkRelease(list), 0u);
  // Failed calls are logged as made.
  const std::vector<std::string> expected = {"GetCameraList", "GetCameraList", "GetChildCount",
                                             "GetChildCount", "GetChildCount", "Release list"};
  EXPECT_EQ(rig.Calls(), expected);
}

TEST_F(SimRigTest, FailInitOptionMakesEveryInitializeFail) {
  sim::SimRig rig(FastOptions("fail-init=0x2003"));
  EXPECT_EQ(rig.SdkInitialize(), 0x2003u);
  // Unlike a fault armed with FailNext, the option is not used up by the first call.
  EXPECT_EQ(rig.SdkInitialize(), 0x2003u);
  // The rig still lists its cameras, so the program's listing after a failed start runs.
  sdk::CameraListRef list = nullptr;
  EXPECT_EQ(rig.SdkGetCameraList(&list), 0u);
  EXPECT_EQ(rig.SdkRelease(list), 0u);
}

TEST_F(SimRigTest, SessionsGateCommandsAndPropertiesAndAreLogged) {
  sim::SimRig rig(FastOptions());
  sdk::CameraListRef list = nullptr;
  sdk::CameraRef camera = nullptr;
  ASSERT_EQ(rig.SdkGetCameraList(&list), 0u);
  ASSERT_EQ(rig.SdkGetChildAtIndex(list, 1, &camera), 0u);
  ASSERT_EQ(rig.SdkRelease(list), 0u);
  // Cleared after the listing, so that the log compared at the end starts with the first refused
  // call.
  rig.ClearCalls();

  const std::uint32_t saveTo = sdk::kSaveToHost;
  std::int32_t value = 0;
  // In this rig the code means that no session is open: the same answer comes before the session
  // is opened and again after it is closed.
  EXPECT_EQ(rig.SdkSetPropertyData(camera, sdk::kPropSaveTo, 0, 4, &saveTo), sdk::kErrSessionOpen);
  EXPECT_EQ(rig.SdkGetPropertyData(camera, sdk::kPropTv, 0, 4, &value), sdk::kErrSessionOpen);
  EXPECT_EQ(rig.SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0), sdk::kErrSessionOpen);
  EXPECT_EQ(rig.SdkSendStatusCommand(camera, sdk::kCameraStatusUiLock, 0), sdk::kErrSessionOpen);
  EXPECT_EQ(rig.OpenSessions(), 0);

  EXPECT_EQ(rig.SdkOpenSession(camera), 0u);
  EXPECT_EQ(rig.SdkOpenSession(camera), 0u);  // already open: fine
  // Sessions are not counted per open: two opens of one camera still give 1.
  EXPECT_EQ(rig.OpenSessions(), 1);
  EXPECT_EQ(rig.SdkSendStatusCommand(camera, sdk::kCameraStatusUiLock, 0), 0u);
  EXPECT_EQ(rig.SdkSetPropertyData(camera, sdk::kPropSaveTo, 0, 4, &saveTo), 0u);
  EXPECT_EQ(rig.SdkSendStatusCommand(camera, sdk::kCameraStatusUiUnlock, 0), 0u);
  EXPECT_EQ(rig.SdkSendStatusCommand(camera, 7, 0), sdk::kErrUnknownCommand);
  EXPECT_EQ(rig.SdkCloseSession(camera), 0u);
  EXPECT_EQ(rig.SdkCloseSession(camera), 0u);  // closing a closed session: fine
  EXPECT_EQ(rig.OpenSessions(), 0);
  EXPECT_EQ(rig.SdkGetPropertyData(camera, sdk::kPropTv, 0, 4, &value), sdk::kErrSessionOpen);
  EXPECT_EQ(rig.SdkRelease(camera), 0u);
  EXPECT_EQ(rig.OutstandingReferences(), 0);

  // A line holds the call, the camera's index and the arguments. "SetPropertyData 1 0xb 4 2" is
  // camera 1, property 0xb (save-to), 4 bytes, value 2. Refused calls are logged like the others,
  // so the 14 SDK calls since ClearCalls give 14 lines, in order.
  const std::vector<std::string> expected = {"SetPropertyData 1 0xb 4 2",
                                             "GetPropertyData 1 0x406 4",
                                             "SendCommand 1 0",
                                             "SendStatusCommand 1 0",
                                             "OpenSession 1",
                                             "OpenSession 1",
                                             "SendStatusCommand 1 0",
                                             "SetPropertyData 1 0xb 4 2",
                                             "SendStatusCommand 1 1",
                                             "SendStatusCommand 1 7",
                                             "CloseSession 1",
                                             "CloseSession 1",
                                             "GetPropertyData 1 0x406 4",
                                             "Release camera 1"};
  EXPECT_EQ(rig.Calls(), expected);
}

TEST_F(SimRigTest, PropertyDescriptionsListTheValuesOfTheTablesAndHoldTheCurrentValue) {
  sim::SimRig rig(FastOptions("battery=42"));
  Program program(&rig);
  sdk::CameraRef camera = OpenCamera(rig, program, 0);
  ASSERT_NE(camera, nullptr);
  struct Case {
    sdk::PropertyId id;
    // True for a property that offers a choice of values. For the others the description call
    // still succeeds but lists no elements.
    bool listed;
  };
  const Case cases[] = {{sdk::kPropTv, true},
                        {sdk::kPropAv, true},
                        {sdk::kPropISOSpeed, true},
                        {sdk::kPropMeteringMode, true},
                        {sdk::kPropExposureCompensation, true},
                        {sdk::kPropAEMode, false},
                        {sdk::kPropBatteryLevel, false},
                        {sdk::kPropSaveTo, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    sdk::DataType type = sdk::DataType::kUnknown;
    std::uint32_t size = 0;
    EXPECT_EQ(rig.SdkGetPropertySize(camera, c.id, 0, &type, &size), 0u);
    EXPECT_EQ(size, 4u);
    sdk::PropertyDesc desc;
    ASSERT_EQ(rig.SdkGetPropertyDesc(camera, c.id, &desc), 0u);
    if (!c.listed) {
      EXPECT_EQ(desc.numElements, 0);
      continue;
    }
    ASSERT_GT(desc.numElements, 3);
    const std::int32_t current = ReadProperty(rig, camera, c.id);
    // The current value has to be among the offered ones, or a program that shows the list could
    // not mark where the camera stands.
    EXPECT_NE(std::find(desc.propDesc, desc.propDesc + desc.numElements, current),
              desc.propDesc + desc.numElements);
  }
  // The 42 comes from the option string. The save-to value of 2 checked below was written by
  // OpenCamera when it opened the session.
  EXPECT_EQ(ReadProperty(rig, camera, sdk::kPropBatteryLevel), 42);
  EXPECT_EQ(ReadProperty(rig, camera, sdk::kPropAEMode), 3);  // Manual
  EXPECT_EQ(ReadProperty(rig, camera, sdk::kPropSaveTo), 2);
  // Codes the value tables hold (shutter speed 1/125, aperture f/8, ISO 100, evaluative).
  EXPECT_EQ(ReadProperty(rig, camera, sdk::kPropTv), 0x70);
  EXPECT_EQ(ReadProperty(rig, camera, sdk::kPropAv), 0x38);
  EXPECT_EQ(ReadProperty(rig, camera, sdk::kPropISOSpeed), 0x48);
  EXPECT_EQ(ReadProperty(rig, camera, sdk::kPropMeteringMode), 3);
  sdk::PropertyDesc desc;
  // An id the camera does not know is an error, unlike a known property without a list, which
  // answers success and zero elements.
  EXPECT_EQ(rig.SdkGetPropertyDesc(camera, 0x999, &desc), sdk::kErrPropertyUnavailable);
  EXPECT_EQ(rig.SdkRelease(camera), 0u);
}

TEST_F(SimRigTest, PropertyWritesInsideTheListRaiseAChangeLaterAndOthersAreRefused) {
  sim::SimRig rig(FastOptions());
  Program program(&rig);
  sdk::CameraRef camera = OpenCamera(rig, program, 0);
  ASSERT_NE(camera, nullptr);
  // The save-to write in OpenCamera raises a change event of its own. It is waited for and cleared
  // here, or it would be taken for the event of the first case.
  ASSERT_TRUE(WaitFor([&] { return program.propertyEvents.size() == 1; }));  // save-to
  program.propertyEvents.clear();

  struct Case {
    sdk::PropertyId id;
    std::uint32_t value;
    sdk::Error expected;
  };
  // Accepted values stand beside refused ones, so a refusal cannot come from the property as a
  // whole, except for the two read-only ones at the end. Exposure compensation is a byte widened
  // with zeros: 0xFD, which is -3 as a signed byte, is accepted, while the same number as 32 bits,
  // 0xFFFFFFFD, is refused.
  const Case cases[] = {
      {sdk::kPropTv, 0x5B, 0},                                    // 1/20
      {sdk::kPropTv, 0x15, sdk::kErrInvalidPropertyValue},        // a code the camera lacks
      {sdk::kPropAv, 0x30, 0},                                    // f/5.6
      {sdk::kPropAv, 0x08, sdk::kErrInvalidPropertyValue},        // f/1.0: not this lens
      {sdk::kPropISOSpeed, 0x60, 0},                              // ISO 800
      {sdk::kPropISOSpeed, 0x28, sdk::kErrInvalidPropertyValue},  // ISO 6
      {sdk::kPropMeteringMode, 1, 0},                             // spot
      {sdk::kPropMeteringMode, 2, sdk::kErrInvalidPropertyValue},
      {sdk::kPropExposureCompensation, 0xFD, 0},  // -1/3
      {sdk::kPropExposureCompensation, 0xFFFFFFFD, sdk::kErrInvalidPropertyValue},
      {sdk::kPropSaveTo, sdk::kSaveToBoth, 0},
      {sdk::kPropSaveTo, 4, sdk::kErrInvalidPropertyValue},
      {sdk::kPropAEMode, 1, sdk::kErrOperationRefused},
      {sdk::kPropBatteryLevel, 50, sdk::kErrOperationRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id << " " << c.value);
    program.propertyEvents.clear();
    // Kept to show that a refused write leaves the old value in place.
    const std::int32_t before = ReadProperty(rig, camera, c.id);
    // While this is set, any handler of Program that runs also sets `eventDuringCall`, which is
    // checked once for all cases after the loop.
    program.inSdkCall = true;
    EXPECT_EQ(rig.SdkSetPropertyData(camera, c.id, 0, 4, &c.value), c.expected);
    program.inSdkCall = false;
    if (c.expected == 0) {
      // The new value can be read as soon as the write returns, but the event that announces it
      // comes only when the event loop runs.
      EXPECT_EQ(ReadProperty(rig, camera, c.id), static_cast<std::int32_t>(c.value));
      EXPECT_TRUE(program.propertyEvents.empty()) << "raised inside the call";
      ASSERT_TRUE(WaitFor([&] { return !program.propertyEvents.empty(); }));
      EXPECT_EQ(program.propertyEvents.front(), Ev(sdk::kPropertyEventPropertyChanged, c.id));
    } else {
      EXPECT_EQ(ReadProperty(rig, camera, c.id), before);
      // A refused write must stay silent. The short wait gives an event raised by mistake the
      // chance to arrive before the list is checked.
      QTest::qWait(20);
      EXPECT_TRUE(program.propertyEvents.empty());
    }
  }
  EXPECT_FALSE(program.eventDuringCall);
  // The value 2 is one that save-to accepts; only its length of two bytes, where the property
  // takes four, makes the call fail.
  const std::uint16_t small = 2;
  EXPECT_EQ(rig.SdkSetPropertyData(camera, sdk::kPropSaveTo, 0, 2, &small), sdk::kErrInvalidLength);
  EXPECT_EQ(rig.SdkRelease(camera), 0u);
}

// The whole transfer of the program: object event, item, stream, download, complete.
TEST_F(SimRigTest, APictureArrivesWholeAndMatchesItsLogLine) {
  sim::SimRig rig(FastOptions());
  rig.SetLogPath(Path("sim.log"));
  Program program(&rig);
  program.target = Path("0001.JPG");
  sdk::CameraRef camera = OpenCamera(rig, program, 0);
  ASSERT_NE(camera, nullptr);

  program.inSdkCall = true;
  ASSERT_EQ(rig.SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0), 0u);
  program.inSdkCall = false;
  EXPECT_TRUE(program.objectEvents.empty()) << "the picture came inside the command";
  ASSERT_TRUE(WaitFor([&] { return program.transfers == 1; }));
  ASSERT_EQ(program.transferResult, 0u);
  // Program starts a transfer only for kObjectEventDirItemRequestTransfer, and one transfer has
  // run, so this single event is that request.
  EXPECT_EQ(program.objectEvents, std::vector<sdk::Event>{0x208});

  const std::string bytes = rigtest::ReadFile(QString::fromStdString(program.target));
  ASSERT_EQ(bytes.size(), program.itemSize);
  EXPECT_EQ(sim::ReadJpegComment(bytes), "Virtual Camera A #000001");
  EXPECT_EQ(sim::ReadJpegCommentOfFile(program.target), "Virtual Camera A #000001");
  const QImage image = QImage::fromData(QByteArray::fromStdString(bytes), "JPG");
  EXPECT_EQ(image.size(), QSize(640, 480));

  // Computed from the file on disk and not from anything the rig reports, so a match with the log
  // covers the whole way through download and stream.
  const std::string sha =
      QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
          .toHex()
          .toStdString();
  // A log line is the camera's name, the serial, the size in bytes and the SHA-256 in lower-case
  // hex, separated by tabs. Comparing the whole file also shows that one picture wrote one line.
  EXPECT_EQ(rigtest::ReadFile(dir_.filePath("sim.log")),
            "Virtual Camera A\t1\t" + std::to_string(bytes.size()) + "\t" + sha + "\n");
  // The exact listing also rules out a temporary file left beside the picture.
  EXPECT_EQ(rigtest::FolderEntries(dir_.path()), (QStringList{"0001.JPG", "sim.log"}));
  EXPECT_FALSE(program.eventDuringCall);
  EXPECT_EQ(rig.SdkRelease(camera), 0u);
  EXPECT_EQ(rig.OutstandingReferences(), 0);
}

TEST_F(SimRigTest, EachPictureHasItsOwnSerialAndBytes) {
  sim::SimRig rig(FastOptions());
  rig.SetLogPath(Path("sim.log"));
  Program program(&rig);
  sdk::CameraRef camera = OpenCamera(rig, program, 1);
  ASSERT_NE(camera, nullptr);
  std::vector<std::string> pictures;
  for (int i = 1; i <= 3; ++i) {
    program.target = Path("page.jpg");
    ASSERT_EQ(rig.SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0), 0u);
    ASSERT_TRUE(WaitFor([&] { return program.transfers == i; }));
    ASSERT_EQ(program.transferResult, 0u);
    // Each shot goes to the same name and replaces the file before it, so the bytes have to be
    // read before the next round.
    pictures.push_back(rigtest::ReadFile(dir_.filePath("page.jpg")));
  }
  EXPECT_EQ(sim::ReadJpegComment(pictures[0]), "Virtual Camera B #000001");
  EXPECT_EQ(sim::ReadJpegComment(pictures[2]), "Virtual Camera B #000003");
  EXPECT_NE(pictures[0], pictures[1]);
  EXPECT_NE(pictures[1], pictures[2]);
  const QStringList lines =
      QString::fromStdString(rigtest::ReadFile(dir_.filePath("sim.log"))).split('\n');
  ASSERT_EQ(lines.size(), 4);  // three lines and the end
  EXPECT_TRUE(lines[2].startsWith("Virtual Camera B\t3\t"));
  EXPECT_EQ(rig.SdkRelease(camera), 0u);
}

TEST_F(SimRigTest, TheSmallestPictureStillCarriesItsName) {
  sim::SimRig rig(FastOptions("size=64x64"));
  Program program(&rig);
  program.target = Path("tiny.jpg");
  sdk::CameraRef camera = OpenCamera(rig, program, 0);
  ASSERT_NE(camera, nullptr);
  ASSERT_EQ(rig.SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0), 0u);
  ASSERT_TRUE(WaitFor([&] { return program.transfers == 1; }));
  EXPECT_EQ(program.transferResult, 0u);
  // Loading the file through QImage shows that a picture this small still decodes at its full
  // size.
  EXPECT_EQ(QImage(dir_.filePath("tiny.jpg")).size(), QSize(64, 64));
  EXPECT_EQ(sim::ReadJpegCommentOfFile(program.target), "Virtual Camera A #000001");
  EXPECT_EQ(rig.SdkRelease(camera), 0u);
}

TEST_F(SimRigTest, ProgressRisesToOneHundredAndTheDownloadKeepsToTheBandwidth) {
  // FastOptions puts this text after its own size and bandwidth, and the last value of a repeated
  // name counts, so the rig makes 3000x2000 pictures and sends them at 20 MB/s.
  sim::Options options = FastOptions("size=3000x2000,bandwidth=20");
  sim::SimRig rig(options);
  Program program(&rig);
  program.target = Path("big.jpg");
  sdk::CameraRef camera = OpenCamera(rig, program, 0);
  ASSERT_NE(camera, nullptr);
  ASSERT_EQ(rig.SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0), 0u);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitFor([&] { return program.transfers == 1; }, 10000));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(program.transferResult, 0u);
  // The rig writes 128 KB at a time, so a picture above 512 KB takes at least five chunks, enough
  // for the four progress calls expected next.
  ASSERT_GT(program.itemSize, 512u * 1024) << "too small a picture to see several chunks";
  ASSERT_GE(program.percents.size(), 4u);
  EXPECT_EQ(program.percents.front(), 0u);
  EXPECT_EQ(program.percents.back(), 100u);
  EXPECT_TRUE(std::is_sorted(program.percents.begin(), program.percents.end(), [](auto a, auto b) {
    return a <= b;
  })) << "not strictly rising";
  // Only a lower bound can be tested, since the time also includes the shot and any delay of the
  // machine. At 20 MB/s a picture of 1,000,000 bytes must take at least 0.95 * 1,000,000 /
  // 20,000,000 = 0.0475 seconds.
  EXPECT_GE(seconds, 0.95 * program.itemSize / 20e6);
  EXPECT_EQ(rig.SdkRelease(camera), 0u);
}

TEST_F(SimRigTest, ThePageReadsUprightAfterItsViewersQuarterTurn) {
  sim::SimRig rig(FastOptions("size=900x600"));
  Program program(&rig);
  // Camera A stands at the left page (its viewer turns 270 degrees), B at the right (90).
  const std::pair<int, int> cameras[] = {{0, 270}, {1, 90}};
  for (const auto& [index, turn] : cameras) {
    SCOPED_TRACE(index);
    program.target = Path("page.jpg");
    sdk::CameraRef camera = OpenCamera(rig, program, index);
    ASSERT_NE(camera, nullptr);
    // `program` serves both cameras and its transfer count runs on, so the wait is for one more
    // than before.
    const int before = program.transfers;
    ASSERT_EQ(rig.SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0), 0u);
    ASSERT_TRUE(WaitFor([&] { return program.transfers == before + 1; }));
    QImage picture(dir_.filePath("page.jpg"));
    ASSERT_EQ(picture.size(), QSize(900, 600));
    // A quarter turn makes 600x900 out of 900x600. Grayscale8 holds one byte per pixel, which lets
    // the loop below index a scan line by x.
    const QImage upright =
        picture.transformed(QTransform().rotate(turn)).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_EQ(upright.size(), QSize(600, 900));
    // The camera's name stands large at the top of the page: the darkest band of rows (bold
    // type, a tenth of the page high) lies in the page's top fifth.
    std::vector<long> ink(static_cast<std::size_t>(upright.height()));
    for (int y = 0; y < upright.height(); ++y) {
      const uchar* row = upright.constScanLine(y);
      // Adds up 255 minus the grey value, so darker rows get larger sums. Only the middle three
      // fifths of the width count, x from 120 to 479 of 600, which leaves out the sides.
      for (int x = upright.width() / 5; x < upright.width() * 4 / 5; ++x) ink[y] += 255 - row[x];
    }
    // For 900 rows the band is 45 rows high, and its top row y runs from 45 to 809, because y + 45
    // has to stay below 855.
    const int band = upright.height() / 20;
    int darkest = 0;
    long most = -1;
    // Skip the cradle around the page (dark everywhere) by staying inside the page's rows.
    for (int y = upright.height() / 20; y + band < upright.height() * 19 / 20; ++y) {
      long sum = 0;
      for (int k = 0; k < band; ++k) sum += ink[y + k];
      // The strict comparison keeps the topmost of several equally dark bands.
      if (sum > most) most = sum, darkest = y;
    }
    // The band must begin above row 180 of 900. On a page turned the wrong way round the name
    // would stand at the bottom, and the darkest band with it.
    EXPECT_LT(darkest, upright.height() / 5);
    EXPECT_EQ(rig.SdkCloseSession(camera), 0u);
    EXPECT_EQ(rig.SdkRelease(camera), 0u);
  }
}

TEST_F(SimRigTest, AShotOnACameraThatSavesToItsCardAloneOffersNothing) {
  sim::SimRig rig(FastOptions());
  Program program(&rig);
  program.target = Path("x.jpg");
  sdk::CameraRef camera = OpenCamera(rig, program, 0);
  ASSERT_NE(camera, nullptr);
  const std::uint32_t card = sdk::kSaveToCamera;
  // Replaces the save-to-host setting that OpenCamera made, without which a shot would be offered
  // for transfer.
  ASSERT_EQ(rig.SdkSetPropertyData(camera, sdk::kPropSaveTo, 0, 4, &card), 0u);
  ASSERT_EQ(rig.SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0), 0u);
  // No event marks the end of such a shot, so the test waits a fixed time. With shutter=0 that is
  // ample for the shot to finish before the next command.
  QTest::qWait(50);
  EXPECT_TRUE(program.objectEvents.empty());
  // The camera is free for the next shot.
  EXPECT_EQ(rig.SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0), 0u);
  EXPECT_EQ(rig.SdkRelease(camera), 0u);
}

TEST_F(SimRigTest, TheShutterDelaysThePictureAndABusyCameraRefusesAnotherShot) {
  sim::SimRig rig(FastOptions("shutter=150"));
  Program program(&rig);
  sdk::CameraRef camera = OpenCamera(rig, program, 0);
  ASSERT_NE(camera, nullptr);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(rig.SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0), 0u);
  // The event loop has not run since the first command, so that shot is still waiting for its
  // shutter and the camera must refuse a second one.
  EXPECT_EQ(rig.SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0), sdk::kErrDeviceBusy);
  ASSERT_TRUE(WaitFor([&] { return program.objectEvents.size() == 1; }));
  // Ten milliseconds less than the shutter time leave room for a timer that fires slightly early.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(140));
  EXPECT_EQ(rig.SdkRelease(camera), 0u);
}

TEST_F(SimRigTest, TerminateCancelsWhatIsPendingAndNoEventFollows) {
  sim::SimRig rig(FastOptions("shutter=30"));
  Program program(&rig);
  sdk::CameraRef camera = OpenCamera(rig, program, 0);
  ASSERT_NE(camera, nullptr);
  ASSERT_EQ(rig.SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0), 0u);
  const std::uint32_t tv = 0x60;
  ASSERT_EQ(rig.SdkSetPropertyData(camera, sdk::kPropTv, 0, 4, &tv), 0u);
  // The event loop has not run since the camera was opened, so at this point the change events
  // wait in the rig along with the shot. SdkTerminate has to drop all of them.
  program.propertyEvents.clear();
  ASSERT_EQ(rig.SdkTerminate(), 0u);
  // Four times the shutter time, so a shot that survived the terminate would have raised its event
  // by now.
  QTest::qWait(120);
  EXPECT_TRUE(program.objectEvents.empty());
  EXPECT_TRUE(program.propertyEvents.empty());
  EXPECT_EQ(rig.OpenSessions(), 0);
  // The reference outlives SdkTerminate and is still the caller's to give back.
  EXPECT_EQ(rig.SdkRelease(camera), 0u);
}

TEST_F(SimRigTest, DestroyingTheRigMidwayLeavesNoTemporaryFile) {
  // With files without a name there is nothing to see; the named temporary file must go too.
  ::camera::FileStream::UseUnnamedFiles(false);
  // Held by pointer so that the rig can be destroyed in the middle of the test, while `program`
  // lives on to record any late event.
  auto rig = std::make_unique<sim::SimRig>(FastOptions("shutter=20"));
  Program program(rig.get());
  sdk::CameraRef camera = OpenCamera(*rig, program, 0);
  ASSERT_NE(camera, nullptr);
  sdk::StreamRef stream = nullptr;
  ASSERT_EQ(
      rig->SdkCreateFileStream(Path("p.jpg").c_str(), sdk::FileCreateDisposition::kCreateAlways,
                               sdk::Access::kReadWrite, &stream),
      0u);
  std::uint64_t written = 0;
  ASSERT_EQ(rig->SdkWrite(stream, 3, "abc", &written), 0u);
  ASSERT_EQ(rig->SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0), 0u);
  EXPECT_EQ(rigtest::FolderEntries(dir_.path()).size(), 1);  // the temporary file
  // The stream, the camera reference and the shot are left open on purpose: cleaning them up is
  // the rig's part here.
  rig.reset();
  // Longer than the shutter time of 20 ms, so a shot that outlived the rig would show up as an
  // object event.
  QTest::qWait(50);
  EXPECT_TRUE(rigtest::FolderEntries(dir_.path()).isEmpty());
  EXPECT_TRUE(program.objectEvents.empty());
  ::camera::FileStream::UseUnnamedFiles(true);
}

// ---- Fault commands: each spoils the next operation of its camera, and only that one.

class SimRigFaultTest : public SimRigTest {
 protected:
  void SetUp() override {
    SimRigTest::SetUp();
    rig_ = std::make_unique<sim::SimRig>(FastOptions());
    // `program_` was built before there was a rig, with a null `sdk`. The pointer must be set
    // before a picture event can arrive, because Program::Transfer calls through it.
    program_.sdk = rig_.get();
    camera_ = OpenCamera(*rig_, program_, 0);
    ASSERT_NE(camera_, nullptr);
  }
  void TearDown() override {
    // A test that releases the camera itself has to set `camera_` to null, or the reference would
    // be given back twice.
    if (camera_) rig_->SdkRelease(camera_);
  }
  // One shot of camera A, transferred into `name`; answers once its event has come.
  void Shoot(const char* name) {
    program_.target = Path(name);
    // Both counts are taken before the command, so events of earlier shots cannot end the wait.
    const auto objects = program_.objectEvents.size();
    const auto states = program_.stateEvents.size();
    ASSERT_EQ(rig_->SdkSendCommand(camera_, sdk::kCameraCommandTakePicture, 0), 0u);
    // A state event ends the wait as well, because a shot that fails to focus brings no picture. A
    // failed assertion here leaves only this method and not the test, so callers check the outcome
    // themselves.
    ASSERT_TRUE(WaitFor([&] {
      return program_.objectEvents.size() > objects || program_.stateEvents.size() > states;
    }));
  }

  std::unique_ptr<sim::SimRig> rig_;
  Program program_;
  sdk::CameraRef camera_ = nullptr;
};

TEST_F(SimRigFaultTest, FocusFailRaisesTheCaptureErrorInsteadOfOnePicture) {
  ASSERT_EQ(rig_->ApplyControlLine("focus-fail 0"), "");
  Shoot("a.jpg");
  EXPECT_TRUE(program_.objectEvents.empty());
  ASSERT_EQ(program_.stateEvents.size(), 1u);
  EXPECT_EQ(program_.stateEvents[0],
            Ev(sdk::kStateEventCaptureError, std::uint32_t{sdk::kErrFocusFailed}));
  Shoot("b.jpg");
  EXPECT_EQ(program_.objectEvents.size(), 1u);
  // Still the one error of the first shot: the control line spoils a single shot.
  EXPECT_EQ(program_.stateEvents.size(), 1u);
  // The failed shot made no picture: the first one delivered is number 1.
  EXPECT_EQ(sim::ReadJpegCommentOfFile(Path("b.jpg")), "Virtual Camera A #000001");
}

TEST_F(SimRigFaultTest, RefuseShotAnswersTheCodeToTheNextCommandOnly) {
  ASSERT_EQ(rig_->ApplyControlLine("refuse-shot 0 0xA006"), "");
  // The refusal is the answer of the command itself and no event follows. Shoot cannot be used for
  // it, since it asserts that the command succeeds.
  EXPECT_EQ(rig_->SdkSendCommand(camera_, sdk::kCameraCommandTakePicture, 0),
            sdk::kErrLensCoverClosed);
  QTest::qWait(30);
  EXPECT_TRUE(program_.objectEvents.empty());
  Shoot("a.jpg");
  EXPECT_EQ(program_.transferResult, 0u);
}

TEST_F(SimRigFaultTest, FailedDownloadAtHalfLeavesTheEarlierFileAndNoStrayFile) {
  const QByteArray earlier = "the page saved before the re-shoot";
  {
    QFile file(dir_.filePath("0007.JPG"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(earlier);
  }
  // Camera 0 fails its next download at 50 percent.
  ASSERT_EQ(rig_->ApplyControlLine("fail-download 0 50"), "");
  Shoot("0007.JPG");
  EXPECT_EQ(program_.transferResult, sdk::kErrTransferProblem);
  ASSERT_FALSE(program_.percents.empty());
  EXPECT_LE(program_.percents.back(), 50u);
  // Program::Transfer opens the stream with kCreateAlways on a name that exists, yet a failed
  // download must leave the old bytes. New data therefore must not go straight into the file of
  // that name.
  EXPECT_EQ(QByteArray::fromStdString(rigtest::ReadFile(dir_.filePath("0007.JPG"))), earlier);
  EXPECT_EQ(rigtest::FolderEntries(dir_.path()), QStringList{"0007.JPG"});

  Shoot("0007.JPG");
  EXPECT_EQ(program_.transferResult, 0u);
  EXPECT_EQ(program_.percents.back(), 100u);
  // The failed transfer used up number 1, as its picture had been made. A shot that fails to
  // focus, by contrast, takes no number.
  EXPECT_EQ(sim::ReadJpegCommentOfFile(Path("0007.JPG")), "Virtual Camera A #000002");
  EXPECT_EQ(rigtest::FolderEntries(dir_.path()), QStringList{"0007.JPG"});
}

// A resume that comes before the camera reached its stall calls the stall off: a test that
// resumes a camera never leaves its next download standing still.
TEST_F(SimRigFaultTest, AResumeBeforeTheStallCallsItOff) {
  ASSERT_EQ(rig_->ApplyControlLine("stall-download 0 50"), "");
  ASSERT_EQ(rig_->ApplyControlLine("resume 0"), "");
  Shoot("0001.JPG");
  EXPECT_EQ(program_.transferResult, 0u);
  ASSERT_FALSE(program_.percents.empty());
  // Reaching 100 shows that the download ran past 50 percent, where the stall had been set.
  EXPECT_EQ(program_.percents.back(), 100u);
}

// A program that keeps its stream after a failed download (the transfer stops at the first
// failure) still finds no temporary file beside the page.
TEST_F(SimRigFaultTest, FailedDownloadDropsTheTemporaryFileEvenBeforeTheStreamIsReleased) {
  ASSERT_EQ(rig_->ApplyControlLine("fail-download 0 30"), "");
  sdk::StreamRef stream = nullptr;
  // Take the picture by hand to hold the stream open past the failure.
  struct Holder {
    sim::SimRig* rig;
    std::string path;
    sdk::StreamRef* stream;
    // Starts as a failure, so a handler that never ran cannot pass for a finished download.
    sdk::Error result = 1;
    bool done = false;
    static sdk::Error On(sdk::Event, sdk::BaseRef item, void* context) {
      auto* h = static_cast<Holder*>(context);
      sdk::DirectoryItemInfo info;
      h->rig->SdkGetDirectoryItemInfo(item, &info);
      h->rig->SdkCreateFileStream(h->path.c_str(), sdk::FileCreateDisposition::kCreateAlways,
                                  sdk::Access::kReadWrite, h->stream);
      // Unlike Program::Transfer, this handler does not release the stream, so it is still open
      // when the test looks at the folder.
      h->result = h->rig->SdkDownload(item, info.size, *h->stream);
      h->done = true;
      return h->result;
    }
  } holder{rig_.get(), Path("kept.jpg"), &stream};
  // Takes the place of Program::OnObject, which OpenCamera had registered on this camera.
  ASSERT_EQ(rig_->SdkSetObjectEventHandler(camera_, sdk::kObjectEventAll, &Holder::On, &holder),
            0u);
  ASSERT_EQ(rig_->SdkSendCommand(camera_, sdk::kCameraCommandTakePicture, 0), 0u);
  ASSERT_TRUE(WaitFor([&] { return holder.done; }));
  EXPECT_EQ(holder.result, sdk::kErrTransferProblem);
  EXPECT_TRUE(rigtest::FolderEntries(dir_.path()).isEmpty());
  // The stream is still a live reference after the failed download, and giving it back must
  // succeed.
  EXPECT_EQ(rig_->SdkRelease(stream), 0u);
}

// A picture's transfer on a thread of its own, as the program runs it, so that the test can act
// while the transfer runs.
struct ThreadedTransfer {
  ThreadedTransfer(sim::SimRig* r, std::string p) : rig(r), path(std::move(p)) {}

  sim::SimRig* const rig;
  const std::string path;
  std::atomic<bool> cancel{false};  // answered to the next progress call
  std::atomic<int> progressCalls{0};
  // The thread sets this last. Since it is atomic, a reader that sees true also sees the finished
  // values of `result` and `ended`, which are plain members and must not be read earlier.
  std::atomic<bool> done{false};
  // Written by the thread before `done`.
  sdk::Error result = 1;
  std::chrono::steady_clock::time_point ended;
  sdk::BaseRef item = nullptr;
  sdk::StreamRef stream = nullptr;
  std::thread thread;

  // The thread is joined first because the download uses both references. This also runs when an
  // assertion leaves the test early, so the object has to be declared after the rig it uses, to be
  // destroyed before it.
  ~ThreadedTransfer() {
    if (thread.joinable()) thread.join();
    if (stream) {
      EXPECT_EQ(rig->SdkRelease(stream), 0u);
    }
    if (item) {
      EXPECT_EQ(rig->SdkRelease(item), 0u);
    }
  }
  static sdk::Error OnObject(sdk::Event, sdk::BaseRef item, void* context) {
    auto* t = static_cast<ThreadedTransfer*>(context);
    sdk::DirectoryItemInfo info;
    // The download goes on after this handler has returned, so the item needs a reference of its
    // own; the destructor gives it back.
    EXPECT_EQ(t->rig->SdkRetain(item), 0u);
    t->item = item;
    EXPECT_EQ(t->rig->SdkGetDirectoryItemInfo(item, &info), 0u);
    EXPECT_EQ(
        t->rig->SdkCreateFileStream(t->path.c_str(), sdk::FileCreateDisposition::kCreateAlways,
                                    sdk::Access::kReadWrite, &t->stream),
        0u);
    EXPECT_EQ(t->rig->SdkSetProgressCallback(t->stream, &OnProgress,
                                             sdk::ProgressOption::kPeriodically, t),
              0u);
    // The size is copied into the lambda, because `info` is local to the handler and may be gone
    // when the thread reads it.
    t->thread = std::thread([t, size = info.size] {
      t->result = t->rig->SdkDownload(t->item, size, t->stream);
      t->ended = std::chrono::steady_clock::now();
      t->done = true;
    });
    return 0;
  }
  // May run on another thread than the test's, hence the atomic members. A cancel reaches the rig
  // only through this call, so to end a crawling transfer quickly the rig has to call here while
  // it waits and not just between chunks.
  static sdk::Error OnProgress(std::uint32_t, void* context, bool* cancel) {
    auto* t = static_cast<ThreadedTransfer*>(context);
    ++t->progressCalls;
    if (t->cancel) *cancel = true;
    return 0;
  }
};

// A transfer kept to a crawl waits many seconds for one chunk; cancelled by its progress callback,
// or its camera unplugged, it ends within a fraction of a second all the same.
TEST_F(SimRigTest, ACrawlingTransferEndsSoonAfterItsCancelOrItsUnplug) {
  // Equals 0.005 * 1,000,000. A full chunk of 128 * 1024 = 131,072 bytes takes about 26 seconds at
  // this rate, and the check below needs more than 50,000 bytes to be sure of a wait above 10
  // seconds.
  constexpr double kBytesPerSecond = 5000;  // bandwidth=0.005
  const struct {
    const char* name;
    bool unplug;
    sdk::Error result;
  } cases[] = {
      {"cancelled", false, sdk::kErrOperationCancelled},
      {"unplugged", true, sdk::kErrDeviceNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimRig rig(FastOptions("bandwidth=0.005"));
    Program program(&rig);
    sdk::CameraRef camera = OpenCamera(rig, program, 0);
    ASSERT_NE(camera, nullptr);
    ThreadedTransfer transfer(&rig, Path("crawl.jpg"));
    ASSERT_EQ(rig.SdkSetObjectEventHandler(camera, sdk::kObjectEventAll,
                                           &ThreadedTransfer::OnObject, &transfer),
              0u);
    ASSERT_EQ(rig.SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0), 0u);
    ASSERT_TRUE(WaitFor([&] { return transfer.progressCalls > 0; })) << "the transfer never began";
    // If the transfer had already ended, the time measured below would say nothing about the
    // cancel or the unplug.
    ASSERT_FALSE(transfer.done);
    sdk::DirectoryItemInfo info;
    ASSERT_EQ(rig.SdkGetDirectoryItemInfo(transfer.item, &info), 0u);
    // The rig writes 128 KB at a time and then waits for the bandwidth to catch up.
    ASSERT_GT(std::min(info.size, 128u * 1024) / kBytesPerSecond, 10.0)
        << "the first chunk would not crawl";

    const auto acted = std::chrono::steady_clock::now();
    if (c.unplug)
      ASSERT_EQ(rig.ApplyControlLine("unplug 0"), "");
    else
      transfer.cancel = true;
    ASSERT_TRUE(WaitFor([&] { return transfer.done.load(); }));
    // Measured up to the moment the thread noted, so the polling of the wait above does not count.
    const double seconds = std::chrono::duration<double>(transfer.ended - acted).count();
    EXPECT_LT(seconds, 1.0);
    EXPECT_EQ(transfer.result, c.result);
    transfer.thread.join();
    // The member is emptied as the stream is released, so the destructor does not release it
    // again. The item is left for the destructor.
    EXPECT_EQ(rig.SdkRelease(std::exchange(transfer.stream, nullptr)), 0u);
    EXPECT_TRUE(rigtest::FolderEntries(dir_.path()).isEmpty()) << "the partial picture stayed";
    EXPECT_EQ(rig.SdkRelease(camera), 0u);
  }
}

TEST_F(SimRigFaultTest, ShutdownRaisesTheStateEventAndClosesTheSession) {
  ASSERT_EQ(rig_->ApplyControlLine("shutdown 0"), "");
  EXPECT_TRUE(program_.stateEvents.empty()) << "raised inside the command";
  ASSERT_TRUE(WaitFor([&] { return !program_.stateEvents.empty(); }));
  EXPECT_EQ(program_.stateEvents[0], Ev(sdk::kStateEventShutdown, 0u));
  EXPECT_EQ(rig_->OpenSessions(), 0);
  std::int32_t value = 0;
  // After a shutdown the camera answers like one whose session is closed. An unplugged camera
  // answers kErrDeviceNotFound instead.
  EXPECT_EQ(rig_->SdkGetPropertyData(camera_, sdk::kPropTv, 0, 4, &value), sdk::kErrSessionOpen);
  // The program's answer to the event, and its next open, both work.
  EXPECT_EQ(rig_->SdkCloseSession(camera_), 0u);
  EXPECT_EQ(rig_->SdkOpenSession(camera_), 0u);
  Shoot("after.jpg");
  EXPECT_EQ(program_.transferResult, 0u);
  // Still the one shutdown: closing, opening again and the shot raised no further state event.
  EXPECT_EQ(program_.stateEvents.size(), 1u);
}

TEST_F(SimRigFaultTest, BatteryChangesTheLevelAndReportsIt) {
  // Lets the save-to change from OpenCamera arrive first, so that the clear removes it and the
  // first event seen below is the battery's.
  QTest::qWait(10);
  program_.propertyEvents.clear();
  ASSERT_EQ(rig_->ApplyControlLine("battery 0 15"), "");
  ASSERT_TRUE(WaitFor([&] { return !program_.propertyEvents.empty(); }));
  EXPECT_EQ(program_.propertyEvents[0],
            Ev(sdk::kPropertyEventPropertyChanged, sdk::PropertyId{0x8}));
  EXPECT_EQ(ReadProperty(*rig_, camera_, sdk::kPropBatteryLevel), 15);
}

// A card of N shots takes N pictures, one fewer each time and said so; full, it refuses the
// take-picture command with 0x84 and makes no picture, until the control line gives it room. A
// rig without card=N tells nothing of a card.
TEST_F(SimRigTest, ACardTakesItsShotsAndThenRefusesTheNext) {
  {
    sim::SimRig plain(FastOptions());
    Program program;
    program.sdk = &plain;
    const sdk::CameraRef camera = OpenCamera(plain, program, 0);
    ASSERT_NE(camera, nullptr);
    std::int32_t value = 0;
    // Without the card option the property is missing rather than 0, so a camera that tells
    // nothing of a card cannot be mistaken for one whose card is full.
    EXPECT_EQ(plain.SdkGetPropertyData(camera, sdk::kPropAvailableShots, 0, 4, &value),
              sdk::kErrPropertyUnavailable);
    plain.SdkRelease(camera);
  }
  sim::SimRig rig(FastOptions("card=2"));
  Program program;
  program.sdk = &rig;
  const sdk::CameraRef camera = OpenCamera(rig, program, 0);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(ReadProperty(rig, camera, sdk::kPropAvailableShots), 2);
  std::int32_t two = 2;
  EXPECT_EQ(rig.SdkSetPropertyData(camera, sdk::kPropAvailableShots, 0, 4, &two),
            sdk::kErrOperationRefused)
      << "read-only";
  // `left` is what remains after the shot: from 2 the first shot leaves 1 and the second leaves 0.
  for (const int left : {1, 0}) {
    SCOPED_TRACE(left);
    program.target = Path(left == 1 ? "a.jpg" : "b.jpg");
    const auto objects = program.objectEvents.size();
    ASSERT_EQ(rig.SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0), sdk::kOk);
    ASSERT_TRUE(WaitFor([&] { return program.objectEvents.size() > objects; }));
    EXPECT_EQ(ReadProperty(rig, camera, sdk::kPropAvailableShots), left);
  }
  // Searched for rather than compared by position, because the save-to change from OpenCamera can
  // stand in the same list.
  EXPECT_TRUE(std::find(program.propertyEvents.begin(), program.propertyEvents.end(),
                        Ev(sdk::kPropertyEventPropertyChanged,
                           sdk::PropertyId{sdk::kPropAvailableShots})) !=
              program.propertyEvents.end());
  const auto objects = program.objectEvents.size();
  // A full card is reported by the command's answer, so the program learns of it without waiting
  // for an event.
  EXPECT_EQ(rig.SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0),
            sdk::kErrDeviceMemoryFull);
  QTest::qWait(50);
  EXPECT_EQ(program.objectEvents.size(), objects) << "a full card takes no picture";
  EXPECT_EQ(ReadProperty(rig, camera, sdk::kPropAvailableShots), 0);

  // Sets the room on the card of camera 0 to five shots, so the one shot that follows leaves 4.
  ASSERT_EQ(rig.ApplyControlLine("card 0 5"), "");
  EXPECT_EQ(ReadProperty(rig, camera, sdk::kPropAvailableShots), 5);
  program.target = Path("c.jpg");
  ASSERT_EQ(rig.SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0), sdk::kOk);
  ASSERT_TRUE(WaitFor([&] { return program.objectEvents.size() > objects; }));
  EXPECT_EQ(ReadProperty(rig, camera, sdk::kPropAvailableShots), 4);
  rig.SdkRelease(camera);
}

TEST_F(SimRigFaultTest, FaultsStayWithTheirCamera) {
  ASSERT_EQ(rig_->ApplyControlLine("refuse-shot 1 0x81"), "");
  ASSERT_EQ(rig_->ApplyControlLine("focus-fail 1"), "");
  // Camera 0 shoots while two faults wait on camera 1. Had either gone to the wrong camera, the
  // command would be refused or a state event would come in place of the picture.
  Shoot("a.jpg");
  EXPECT_EQ(program_.transferResult, 0u);
  EXPECT_TRUE(program_.stateEvents.empty());
}

TEST_F(SimRigFaultTest, UnplugAndPlugChangeTheListAndNotify) {
  QSignalSpy changes(rig_.get(), &sim::SimRig::devicesChanged);
  ASSERT_EQ(rig_->ApplyControlLine("unplug 0"), "");
  EXPECT_EQ(changes.count(), 0) << "notified inside the command";
  ASSERT_TRUE(WaitFor([&] { return changes.count() == 1; }));
  // The session it had ends as in a shutdown; calls on it find no device.
  ASSERT_TRUE(WaitFor([&] { return !program_.stateEvents.empty(); }));
  EXPECT_EQ(program_.stateEvents[0].first, sdk::kStateEventShutdown);
  // The reference itself is still valid, so the answer is that the device is gone and not
  // kErrInvalidHandle.
  EXPECT_EQ(rig_->SdkSendCommand(camera_, sdk::kCameraCommandTakePicture, 0),
            sdk::kErrDeviceNotFound);
  // Its session is gone with it, so closing it finds nothing to refuse.
  EXPECT_EQ(rig_->SdkCloseSession(camera_), 0u);
  sdk::DeviceInfo info;
  EXPECT_EQ(rig_->SdkGetDeviceInfo(camera_, &info), sdk::kErrDeviceNotFound);

  // Takes a new list on each call and releases every reference it took, or the count at the end of
  // the test could not be 0.
  auto names = [&] {
    std::vector<std::string> result;
    sdk::CameraListRef list = nullptr;
    EXPECT_EQ(rig_->SdkGetCameraList(&list), 0u);
    std::uint32_t count = 0;
    EXPECT_EQ(rig_->SdkGetChildCount(list, &count), 0u);
    for (std::uint32_t i = 0; i < count; ++i) {
      sdk::CameraRef camera = nullptr;
      EXPECT_EQ(rig_->SdkGetChildAtIndex(list, static_cast<std::int32_t>(i), &camera), 0u);
      std::uint32_t subType = 0;
      result.push_back(Description(*rig_, camera, &subType));
      EXPECT_EQ(rig_->SdkRelease(camera), 0u);
    }
    EXPECT_EQ(rig_->SdkRelease(list), 0u);
    return result;
  };
  EXPECT_EQ(names(), std::vector<std::string>{"Virtual Camera B"});
  ASSERT_EQ(rig_->ApplyControlLine("plug"), "");
  ASSERT_TRUE(WaitFor([&] { return changes.count() == 2; }));
  // "plug" adds a new camera at the end, here C. It does not bring A back; that is left to
  // "plug-back".
  EXPECT_EQ(names(), (std::vector<std::string>{"Virtual Camera B", "Virtual Camera C"}));
  QTest::qWait(20);
  EXPECT_EQ(changes.count(), 2);

  // The unplugged camera's reference is still the program's to give back.
  EXPECT_EQ(rig_->SdkRelease(camera_), 0u);
  // Keeps TearDown from releasing the reference a second time.
  camera_ = nullptr;
  EXPECT_EQ(rig_->OutstandingReferences(), 0);
}

// What a camera drew for its pictures goes when it is unplugged; plugged back, it draws its next
// picture afresh, numbered on from its last.
TEST_F(SimRigFaultTest, AnUnpluggedCameraHoldsNoPictureAndDrawsItsNextOneAfresh) {
  Shoot("a.jpg");
  ASSERT_EQ(program_.transferResult, 0u);
  EXPECT_GT(rig_->PictureBytes(), 0u) << "camera A draws its page and makes a picture ahead";
  ASSERT_EQ(rig_->ApplyControlLine("unplug 0"), "");
  // Waited for, since the memory need not be free by the time the control line returns.
  EXPECT_TRUE(WaitFor([&] { return rig_->PictureBytes() == 0; })) << rig_->PictureBytes();

  ASSERT_EQ(rig_->ApplyControlLine("plug-back"), "");
  // The reference from before the unplug works again after "plug-back", but the session ended with
  // the unplug and has to be opened anew. The handlers are not registered again, and Shoot still
  // relies on them.
  ASSERT_EQ(rig_->SdkOpenSession(camera_), 0u);
  Shoot("b.jpg");
  ASSERT_EQ(program_.transferResult, 0u);
  EXPECT_EQ(sim::ReadJpegCommentOfFile(Path("b.jpg")), "Virtual Camera A #000002");
  const QImage page(dir_.filePath("b.jpg"));
  EXPECT_EQ(page.size(), QSize(640, 480));
  EXPECT_GT(rig_->PictureBytes(), 0u);
}

// A rig unplugged and plugged again and again keeps only the last cameras unplugged; "plug-back"
// brings those back, last one first.
TEST_F(SimRigTest, OnlyTheLastCamerasUnpluggedAreKeptForPlugBack) {
  sim::SimRig rig(FastOptions());
  // Three cycles more than the rig keeps cameras, so the first three unplugged must have been
  // dropped.
  constexpr int kCycles = static_cast<int>(sim::SimRig::kUnpluggedKept) + 3;
  // Each cycle takes the first camera away and adds a new one at the end: A, B becomes B, C and
  // then C, D. Cycle `i` therefore unplugs the camera with the letter 'A' + i.
  for (int i = 0; i < kCycles; ++i) {
    ASSERT_EQ(rig.ApplyControlLine("unplug 0"), "");
    ASSERT_EQ(rig.ApplyControlLine("plug"), "");
  }
  EXPECT_EQ(rig.UnpluggedCameras(), static_cast<int>(sim::SimRig::kUnpluggedKept));
  // Unplugged last: the camera made before the last two plugs.
  const auto lastName = [&] {
    sdk::CameraListRef list = nullptr;
    std::uint32_t count = 0;
    EXPECT_EQ(rig.SdkGetCameraList(&list), 0u);
    EXPECT_EQ(rig.SdkGetChildCount(list, &count), 0u);
    sdk::CameraRef camera = nullptr;
    EXPECT_EQ(rig.SdkGetChildAtIndex(list, static_cast<std::int32_t>(count) - 1, &camera), 0u);
    std::uint32_t subType = 0;
    const std::string name = Description(rig, camera, &subType);
    EXPECT_EQ(rig.SdkRelease(camera), 0u);
    EXPECT_EQ(rig.SdkRelease(list), 0u);
    return name;
  };
  ASSERT_EQ(rig.ApplyControlLine("plug-back"), "");
  // The last cycle had i = kCycles - 1, which gives this letter; the camera comes back at the end
  // of the list.
  EXPECT_EQ(lastName(), "Virtual Camera " + std::string(1, static_cast<char>('A' + kCycles - 1)));
  // Starts at 1 because one camera has been brought back already.
  for (std::size_t i = 1; i < sim::SimRig::kUnpluggedKept; ++i)
    ASSERT_EQ(rig.ApplyControlLine("plug-back"), "");
  // A, B and C were dropped, so D is the oldest one kept. It returns last and so stands at the
  // end, and one more "plug-back" finds nothing.
  EXPECT_EQ(lastName(), "Virtual Camera D");
  EXPECT_EQ(rig.ApplyControlLine("plug-back"), "\"plug-back\": no camera was unplugged");
}

// The call log keeps the last calls only, however long the rig runs.
TEST_F(SimRigTest, TheCallLogKeepsTheLastCalls) {
  sim::SimRig rig(FastOptions());
  sdk::CameraListRef list = nullptr;
  ASSERT_EQ(rig.SdkGetCameraList(&list), 0u);
  rig.ClearCalls();
  sdk::CameraRef none = nullptr;
  // This call is the marker: it is the first line after the clear, and the kCallsKept calls that
  // follow must push it out.
  EXPECT_EQ(rig.SdkGetChildAtIndex(list, 7, &none), sdk::kErrInvalidIndex);
  std::uint32_t count = 0;
  for (std::size_t i = 0; i < sim::SimRig::kCallsKept; ++i)
    ASSERT_EQ(rig.SdkGetChildCount(list, &count), 0u);
  std::vector<std::string> calls = rig.Calls();
  ASSERT_EQ(calls.size(), sim::SimRig::kCallsKept);
  EXPECT_EQ(calls.front(), "GetChildCount") << "the oldest call is dropped first";
  EXPECT_EQ(rig.SdkRelease(list), 0u);
  calls = rig.Calls();
  // One more call drops one more old line, so the size stays at the limit while the newest line is
  // at the back.
  ASSERT_EQ(calls.size(), sim::SimRig::kCallsKept);
  EXPECT_EQ(calls.back(), "Release list");
}

TEST_F(SimRigFaultTest, BadControlLinesAreReportedWithTheirTextAndChangeNothing) {
  // Each line breaks a rule: an unknown word, a camera that is not there, an argument missing or
  // too many, a number out of range or not a number. With two cameras the valid indexes are 0 and
  // 1.
  const char* lines[] = {"explode 0",
                         "unplug 5",
                         "unplug -1",
                         "unplug",
                         "unplug zero",
                         "focus-fail 0 1",
                         "fail-download 0 101",
                         "fail-download 0 x",
                         "refuse-shot 0 0",
                         "refuse-shot 0 0xQQ",
                         "battery 0 -3",
                         "battery 9 50",
                         "plug 1",
                         "stall-download 0 101",
                         "stall-download 0",
                         "resume",
                         "resume 7",
                         "blur",
                         "blur 0 0",
                         "blur 0 8 8",
                         "blur 0 soft",
                         "dark 0 1.5",
                         "dark 0 -0.1",
                         "dark 0 dim",
                         "dark 0 0.4x",
                         "same",
                         "same 0 1",
                         "same 9",
                         "card 0",
                         "card 0 -1",
                         "card 0 many",
                         "card 9 5"};
  QSignalSpy changes(rig_.get(), &sim::SimRig::devicesChanged);
  for (const char* line : lines) {
    const std::string message = rig_->ApplyControlLine(line);
    // The message has to repeat the whole line, so that a reader of several reports can tell which
    // line was refused.
    EXPECT_NE(message.find(line), std::string::npos) << line << " -> " << message;
  }
  // Blank lines, including those of vertical tabs and form feeds, and notes after # are no errors:
  // the empty answer means there is nothing to report.
  EXPECT_EQ(rig_->ApplyControlLine("   "), "");
  EXPECT_EQ(rig_->ApplyControlLine("\v"), "");
  EXPECT_EQ(rig_->ApplyControlLine("\f \v"), "");
  EXPECT_EQ(rig_->ApplyControlLine("# a note"), "");
  // Nothing took effect: the next shot is whole and nothing was plugged.
  Shoot("a.jpg");
  EXPECT_EQ(program_.transferResult, 0u);
  EXPECT_TRUE(program_.stateEvents.empty());
  // A change of the camera list is notified only later, from the event loop, so the count means
  // something only after a short wait.
  QTest::qWait(20);
  EXPECT_EQ(changes.count(), 0);
}

}  // namespace
