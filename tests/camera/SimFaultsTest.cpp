// Paginor Capture tests. The layer of injected faults over the rig's cameras: each operation
// answers its own fault, once per fault, without reaching the layer below.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "RigTestSupport.h"
#include "camera/sim/SimFaults.h"

namespace {

using rigtest::FastOptions;

// Checks a fault layer stacked on a simulated rig by calling the layer through the SDK interface
// and comparing the call logs of both. A table pairs each operation with the start of its log line
// and a lambda that makes the call. For each row the loop arms two failures and makes the call
// three times: the layer must answer the first two alone, and the third must show up in the rig's
// log. Many rows pass null references, because what counts is which layer answered, not whether
// the rig accepts the call.
std::string Named(sdk::BaseRef) { return "x"; }

TEST(FaultInjector, EachOperationAnswersItsOwnFaultWithoutPassingItOn) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = dir.filePath("f.bin").toStdString();
  sim::SimRig below(FastOptions());
  sim::FaultInjector faults(below, Named, Named);
  // These outputs live outside the table because the lambdas capture them by reference and run
  // later, in the loop. `list` must also keep what the third SdkGetCameraList call wrote, since it
  // is released after the loop.
  sdk::DeviceInfo info{};
  sdk::PropertyDesc desc{};
  std::uint32_t u32 = 0, value = 1;
  std::uint64_t u64 = 0;
  sdk::DataType type{};
  sdk::BaseRef ref = nullptr;
  sdk::CameraListRef list = nullptr;
  sdk::StreamRef stream = nullptr;
  using Sdk = sdk::ICameraSdk;
  struct Case {
    sim::Op op;
    const char* line;  // the start of the call's line in both logs
    std::function<sdk::Error(Sdk&)> call;
  } cases[] = {
      {sim::Op::kInitialize, "Initialize", [](Sdk& s) { return s.SdkInitialize(); }},
      {sim::Op::kTerminate, "Terminate", [](Sdk& s) { return s.SdkTerminate(); }},
      {sim::Op::kGetCameraList, "GetCameraList", [&](Sdk& s) { return s.SdkGetCameraList(&list); }},
      {sim::Op::kGetChildCount, "GetChildCount",
       [&](Sdk& s) { return s.SdkGetChildCount(nullptr, &u32); }},
      {sim::Op::kGetChildAtIndex, "GetChildAtIndex",
       [&](Sdk& s) { return s.SdkGetChildAtIndex(nullptr, 0, &ref); }},
      {sim::Op::kGetDeviceInfo, "GetDeviceInfo",
       [&](Sdk& s) { return s.SdkGetDeviceInfo(nullptr, &info); }},
      {sim::Op::kOpenSession, "OpenSession", [](Sdk& s) { return s.SdkOpenSession(nullptr); }},
      {sim::Op::kCloseSession, "CloseSession", [](Sdk& s) { return s.SdkCloseSession(nullptr); }},
      {sim::Op::kGetPropertySize, "GetPropertySize",
       [&](Sdk& s) { return s.SdkGetPropertySize(nullptr, sdk::kPropAv, 0, &type, &u32); }},
      {sim::Op::kGetPropertyData, "GetPropertyData",
       [&](Sdk& s) { return s.SdkGetPropertyData(nullptr, sdk::kPropAv, 0, 4, &u32); }},
      {sim::Op::kSetPropertyData, "SetPropertyData",
       [&](Sdk& s) { return s.SdkSetPropertyData(nullptr, sdk::kPropAv, 0, 4, &value); }},
      {sim::Op::kGetPropertyDesc, "GetPropertyDesc",
       [&](Sdk& s) { return s.SdkGetPropertyDesc(nullptr, sdk::kPropAv, &desc); }},
      {sim::Op::kSendCommand, "SendCommand",
       [](Sdk& s) { return s.SdkSendCommand(nullptr, sdk::kCameraCommandTakePicture, 0); }},
      {sim::Op::kSendStatusCommand, "SendStatusCommand",
       [](Sdk& s) { return s.SdkSendStatusCommand(nullptr, sdk::kCameraStatusUiLock, 0); }},
      {sim::Op::kGetDirectoryItemInfo, "GetDirectoryItemInfo",
       [](Sdk& s) { return s.SdkGetDirectoryItemInfo(nullptr, nullptr); }},
      {sim::Op::kDownload, "Download ", [](Sdk& s) { return s.SdkDownload(nullptr, 1, nullptr); }},
      {sim::Op::kDownloadComplete, "DownloadComplete",
       [](Sdk& s) { return s.SdkDownloadComplete(nullptr); }},
      {sim::Op::kCreateFileStream, "CreateFileStream",
       [&](Sdk& s) {
         const sdk::Error e =
             s.SdkCreateFileStream(path.c_str(), sdk::FileCreateDisposition::kCreateAlways,
                                   sdk::Access::kReadWrite, &stream);
         // Only the third call gets past the layer and can create a stream; it is given back here
         // so that the reference count at the end can be 0.
         if (e == sdk::kOk) s.SdkRelease(stream);
         return e;
       }},
      {sim::Op::kSetProgressCallback, "SetProgressCallback",
       [](Sdk& s) {
         return s.SdkSetProgressCallback(nullptr, nullptr, sdk::ProgressOption::kPeriodically,
                                         nullptr);
       }},
      {sim::Op::kSetPropertyEventHandler, "SetPropertyEventHandler",
       [](Sdk& s) { return s.SdkSetPropertyEventHandler(nullptr, 0, nullptr, nullptr); }},
      {sim::Op::kSetObjectEventHandler, "SetObjectEventHandler",
       [](Sdk& s) { return s.SdkSetObjectEventHandler(nullptr, 0, nullptr, nullptr); }},
      {sim::Op::kSetCameraStateEventHandler, "SetCameraStateEventHandler",
       [](Sdk& s) { return s.SdkSetCameraStateEventHandler(nullptr, 0, nullptr, nullptr); }},
      {sim::Op::kRelease, "Release", [](Sdk& s) { return s.SdkRelease(nullptr); }},
  };
  // Counts by prefix, so one row's text must not begin another operation's line: "Download " ends
  // in a space to keep DownloadComplete lines out.
  const auto made = [](const std::vector<std::string>& calls, const char* line) {
    return std::count_if(calls.begin(), calls.end(),
                         [line](const std::string& c) { return c.starts_with(line); });
  };
  // The third call may fail for reasons of its own, such as a null reference, so an injected
  // answer is told apart by this value and not by success or failure.
  constexpr sdk::Error kInjected = 0xBEEF;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The counts below are absolute, so both logs start empty for each row. The stream row, for
    // one, also logs a release, which would otherwise be counted in the Release row.
    faults.ClearCalls();
    below.ClearCalls();
    faults.FailNext(c.op, kInjected, 2);
    EXPECT_EQ(c.call(faults), kInjected);
    EXPECT_EQ(c.call(faults), kInjected);
    // Failed calls are logged as made, and reach nothing below.
    EXPECT_EQ(made(faults.Calls(), c.line), 2);
    EXPECT_EQ(made(below.Calls(), c.line), 0);
    // The faults used up, the next call goes down.
    EXPECT_NE(c.call(faults), kInjected);
    EXPECT_EQ(made(below.Calls(), c.line), 1);
  }
  // The one call that made something, the last camera list, gave it back.
  EXPECT_EQ(below.SdkRelease(list), sdk::kOk);
  // Anything but 0 means that a row took a reference from the rig and did not give it back.
  EXPECT_EQ(below.OutstandingReferences(), 0);
}

}  // namespace
