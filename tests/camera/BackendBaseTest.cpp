// Paginor Capture. Tests of what the camera backends share: event handlers, references, file
// streams and a picture's download into a stream, on a backend of the tests' own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "camera/BackendBase.h"
#include "camera/FileStream.h"

namespace {

// The tests turn `present` off to play a camera that was unplugged. The flag is read afresh
// through Present at each question, so a change counts from the next call on.
struct FakeCamera : camera::CameraRecord {
  bool present = true;
};

// The picture's content sits in `bytes`, while the size and file name shown to a caller are fields
// of the base that Offer fills. A `problem` other than kOk is what ItemProblem answers for the
// item.
struct FakeItem : camera::RefObject {
  FakeItem() : RefObject(Kind::kItem) {}
  std::string bytes;
  sdk::Error problem = sdk::kOk;
};

// Cameras and pictures in memory: what BackendBase leaves to a backend, done the plainest way.
class FakeBackend : public camera::BackendBase {
 public:
  explicit FakeBackend(bool keepIdleHandles = false) : keepIdleHandles_(keepIdleHandles) {}
  // The references are cleared here and not left to the base's destructor, because by then the
  // members and overrides of this class are gone and a virtual call would no longer reach them.
  ~FakeBackend() override { ClearReferences(); }

  // Starts with one camera. Offer takes front(), so the list must not be empty when a picture is
  // offered.
  std::vector<std::shared_ptr<FakeCamera>> cameras{std::make_shared<FakeCamera>()};
  // Must stay above 0: the loop in ReadItem moves on only by the bytes it writes, so a chunk of 0
  // would never reach the size asked.
  std::uint64_t chunkBytes = 10;
  // The transfer breaks with kErrTransferProblem once this many bytes are written; 0: never.
  std::uint64_t breakAt = 0;
  // Goes up once for each call of Delivered, which lets a test tell a completed picture from one
  // that was only transferred.
  int delivered = 0;

  // A picture arrives: the camera's object handler is offered it, as a backend does.
  void Offer(std::string bytes, sdk::Error problem = sdk::kOk) {
    // The item belongs to the first camera, so a handler registered on that camera is the one to
    // hear of it.
    auto item = std::make_shared<FakeItem>();
    item->camera = cameras.front();
    // Read before the move below, which leaves the content of `bytes` unspecified.
    item->size = bytes.size();
    item->fileName = "IMG_0001.JPG";
    item->bytes = std::move(bytes);
    item->problem = problem;
    // Ownership goes to the base with this call. A handler that wants the item after its event has
    // to retain it while the event runs.
    LendItem(std::move(item));
  }
  // Opens the base's DropIdleHandle to a test, which calls it after setting `present` to false.
  void ForgetIdleHandle(FakeCamera& camera) { DropIdleHandle(camera); }

  // Not the base's, and not used here.
  sdk::Error SdkInitialize() override { return sdk::kOk; }
  sdk::Error SdkTerminate() override { return sdk::kOk; }
  sdk::Error SdkGetDeviceInfo(sdk::CameraRef, sdk::DeviceInfo*) override { return kNo; }
  sdk::Error SdkOpenSession(sdk::CameraRef) override { return kNo; }
  sdk::Error SdkCloseSession(sdk::CameraRef) override { return kNo; }
  sdk::Error SdkGetPropertySize(sdk::CameraRef, sdk::PropertyId, std::int32_t, sdk::DataType*,
                                std::uint32_t*) override {
    return kNo;
  }
  sdk::Error SdkGetPropertyData(sdk::CameraRef, sdk::PropertyId, std::int32_t, std::uint32_t,
                                void*) override {
    return kNo;
  }
  sdk::Error SdkSetPropertyData(sdk::CameraRef, sdk::PropertyId, std::int32_t, std::uint32_t,
                                const void*) override {
    return kNo;
  }
  sdk::Error SdkGetPropertyDesc(sdk::CameraRef, sdk::PropertyId, sdk::PropertyDesc*) override {
    return kNo;
  }
  sdk::Error SdkSendCommand(sdk::CameraRef, sdk::CameraCommand, std::int32_t) override {
    return kNo;
  }
  sdk::Error SdkSendStatusCommand(sdk::CameraRef, sdk::CameraStatusCommand, std::int32_t) override {
    return kNo;
  }

 private:
  static constexpr sdk::Error kNo = sdk::kErrNotImplemented;

  // Hands out the same records the test holds, as shared pointers to their base type and not as
  // copies. That is why a test can change `present` later and have the backend see it.
  sdk::Error ListCameras(std::vector<std::shared_ptr<camera::CameraRecord>>* out) override {
    out->assign(cameras.begin(), cameras.end());
    return sdk::kOk;
  }
  // The cast is unchecked. It holds because ListCameras and Offer give the base FakeCamera records
  // and no others.
  bool Present(const camera::CameraRecord& camera) const override {
    return static_cast<const FakeCamera&>(camera).present;
  }
  // Both conditions count: a backend built to keep idle handles still gives one up once its camera
  // is absent.
  bool KeepsIdleHandle(const camera::CameraRecord& camera) const override {
    return keepIdleHandles_ && Present(camera);
  }
  // The unchecked cast relies on Offer being the one place that makes items here, always as
  // FakeItem.
  sdk::Error ItemProblem(const camera::RefObject& item) const override {
    return static_cast<const FakeItem&>(item).problem;
  }
  // Drives the writer in a fixed order: Begin, then Write and Report for each chunk, then Finish.
  // The first error ends the transfer and is returned as it is, so Finish is reached only when
  // `size` bytes are written. The size is not compared with the bytes held, so a larger one must
  // be refused before this call, as the 201-byte case of the download test expects.
  sdk::Error ReadItem(camera::RefObject& item, std::uint32_t size,
                      DownloadWriter& writer) override {
    const std::string& bytes = static_cast<const FakeItem&>(item).bytes;
    if (const sdk::Error e = writer.Begin()) return e;
    while (writer.Written() < size) {
      // Checked before a chunk is written, so the chunks up to the limit are still reported. With
      // 200 bytes asked, chunks of 20 and breakAt 80, four chunks go through and are reported as
      // 10, 20, 30 and 40 percent; the fifth pass breaks.
      if (breakAt && writer.Written() >= breakAt) return sdk::kErrTransferProblem;
      const std::uint64_t at = writer.Written();
      // The last chunk is cut to what remains: with chunks of 10 and a size of 7, a single write
      // of 7 bytes ends the loop.
      if (const sdk::Error e = writer.Write(bytes.data() + at, std::min(chunkBytes, size - at)))
        return e;
      // The report can end the transfer too: a cancel from the progress callback comes back as an
      // error and stops the loop before the next chunk.
      if (const sdk::Error e = writer.Report()) return e;
    }
    return writer.Finish();
  }
  void Delivered(const camera::RefObject&) override { ++delivered; }

  const bool keepIdleHandles_;
};

// ---- Event handlers

// What a handler was called with.
struct Calls {
  // Add appends to both vectors together, so the same index in each belongs to the same call.
  std::vector<sdk::Event> events;
  std::vector<std::uint32_t> values;  // property, object (as a number) or parameter

  // The handlers are static because the SDK takes plain function pointers. The object they record
  // into travels as `context`, which must be a Calls that outlives the registration.
  static sdk::Error OnProperty(sdk::Event event, sdk::PropertyId property, std::uint32_t,
                               void* context) {
    return static_cast<Calls*>(context)->Add(event, property);
  }
  static sdk::Error OnObject(sdk::Event event, sdk::BaseRef object, void* context) {
    // Keeps only the low 32 bits of the pointer. That is enough for the made-up reference 7 that
    // Raise sends, but it would not identify a real object.
    return static_cast<Calls*>(context)->Add(
        event, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(object)));
  }
  static sdk::Error OnState(sdk::Event event, std::uint32_t param, void* context) {
    return static_cast<Calls*>(context)->Add(event, param);
  }
  sdk::Error Add(sdk::Event event, std::uint32_t value) {
    events.push_back(event);
    values.push_back(value);
    return sdk::kOk;
  }
};

// Registers `calls` for `mask` with the setter of the mask's kind.
sdk::Error Register(camera::EventHandlers& handlers, sdk::Event kind, sdk::Event mask,
                    Calls* calls) {
  // The setter follows `kind` and not `mask`, so a test can offer a setter an event of a foreign
  // kind and see it refused. A kind that is neither property nor object goes to the state setter.
  switch (kind) {
    case sdk::kPropertyEventAll:
      return handlers.SetProperty(mask, &Calls::OnProperty, calls);
    case sdk::kObjectEventAll:
      return handlers.SetObject(mask, &Calls::OnObject, calls);
    default:
      return handlers.SetState(mask, &Calls::OnState, calls);
  }
}

// Raises the event with the value 7 through the function of the event's kind.
void Raise(const camera::EventHandlers& handlers, sdk::Event event) {
  // The third hex digit of an event is its kind: 0x209 & 0xF00 gives 0x200. An event with any
  // other digit than the property and object kinds is raised as a state event.
  switch (event & 0xF00) {
    case sdk::kPropertyEventAll:
      return handlers.RaiseProperty(event, 7, 0);
    case sdk::kObjectEventAll:
      return handlers.RaiseObject(event, reinterpret_cast<sdk::BaseRef>(std::uintptr_t{7}));
    default:
      return handlers.RaiseState(event, 7);
  }
}

TEST(EventHandlers, AHandlerTakesItsOwnEventOrItsWholeKind) {
  struct Case {
    sdk::Event mask;
    sdk::Event event;
    bool takes;
  };
  // The rows cover, for each kind, a mask for the whole kind and a mask for one event, against
  // events that match, events of the same kind that differ, and events of another kind.
  const Case cases[] = {
      {sdk::kPropertyEventAll, sdk::kPropertyEventPropertyChanged, true},
      {sdk::kPropertyEventPropertyChanged, sdk::kPropertyEventPropertyChanged, true},
      {sdk::kPropertyEventPropertyChanged, 0x102, false},
      {sdk::kPropertyEventAll, sdk::kObjectEventDirItemRequestTransfer, false},
      {sdk::kObjectEventAll, sdk::kObjectEventDirItemRequestTransfer, true},
      {sdk::kObjectEventDirItemRequestTransfer, sdk::kObjectEventDirItemRequestTransfer, true},
      {sdk::kObjectEventDirItemRequestTransfer, 0x209, false},
      {sdk::kObjectEventAll, sdk::kStateEventShutdown, false},
      {sdk::kStateEventAll, sdk::kStateEventShutdown, true},
      {sdk::kStateEventAll, sdk::kStateEventCaptureError, true},
      {sdk::kStateEventCaptureError, sdk::kStateEventShutdown, false},
      {sdk::kStateEventShutdown, sdk::kPropertyEventPropertyChanged, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "mask 0x" << c.mask << ", event 0x" << c.event);
    // New handlers and a new record for each row, so that no registration or call carries over
    // from the row before.
    camera::EventHandlers handlers;
    Calls calls;
    // The kind is taken from the mask itself, so the registration has to succeed in every row and
    // only the taking of the event is in question.
    ASSERT_EQ(Register(handlers, c.mask & 0xF00, c.mask, &calls), sdk::kOk);
    // The answer of Takes and the actual call are checked separately, as the two must agree: a
    // backend may ask first and raise afterwards.
    EXPECT_EQ(handlers.Takes(c.event), c.takes);
    Raise(handlers, c.event);
    EXPECT_EQ(calls.events, c.takes ? std::vector<sdk::Event>{c.event} : std::vector<sdk::Event>{});
    EXPECT_EQ(calls.values, c.takes ? std::vector<std::uint32_t>{7} : std::vector<std::uint32_t>{});
  }
}

TEST(EventHandlers, AnEventOfAnotherKindIsRefusedAndTheHandlerThereStays) {
  const sdk::Event kinds[] = {sdk::kPropertyEventAll, sdk::kObjectEventAll, sdk::kStateEventAll};
  // The last two belong to none of the three kinds, so every setter has to refuse them.
  const sdk::Event strangers[] = {sdk::kPropertyEventPropertyChanged,
                                  sdk::kObjectEventDirItemRequestTransfer, sdk::kStateEventShutdown,
                                  0x000, 0x400};
  for (const sdk::Event kind : kinds) {
    for (const sdk::Event stranger : strangers) {
      // Each kind skips the one stranger that is its own, which leaves four refusals for each of
      // the three kinds.
      if ((stranger & 0xF00) == kind) continue;
      SCOPED_TRACE(testing::Message() << std::hex << "kind 0x" << kind << ", event 0x" << stranger);
      camera::EventHandlers handlers;
      Calls first;
      Calls second;
      ASSERT_EQ(Register(handlers, kind, kind, &first), sdk::kOk);
      EXPECT_EQ(Register(handlers, kind, stranger, &second), sdk::kErrInvalidParameter);
      // The number after the kind's own is just some event of that kind. The first handler was
      // registered for the whole kind, so it must still get it, which shows that the refused call
      // did not overwrite it.
      Raise(handlers, kind + 1);
      EXPECT_EQ(first.events.size(), 1u);
      EXPECT_TRUE(second.events.empty());
    }
  }
}

TEST(EventHandlers, ANullHandlerOrClearRemovesAndAHandlerMayReplaceItselfWhileCalled) {
  camera::EventHandlers handlers;
  Calls calls;
  ASSERT_EQ(handlers.SetProperty(sdk::kPropertyEventAll, &Calls::OnProperty, &calls), sdk::kOk);
  // A null handler removes the registration even though the mask is valid and a context is passed
  // along.
  ASSERT_EQ(handlers.SetProperty(sdk::kPropertyEventAll, nullptr, &calls), sdk::kOk);
  EXPECT_FALSE(handlers.Takes(sdk::kPropertyEventPropertyChanged));
  Raise(handlers, sdk::kPropertyEventPropertyChanged);
  EXPECT_TRUE(calls.events.empty());

  // Two kinds are registered before Clear, so that one left standing would show.
  ASSERT_EQ(Register(handlers, sdk::kObjectEventAll, sdk::kObjectEventAll, &calls), sdk::kOk);
  ASSERT_EQ(Register(handlers, sdk::kStateEventAll, sdk::kStateEventAll, &calls), sdk::kOk);
  handlers.Clear();
  EXPECT_FALSE(handlers.Takes(sdk::kObjectEventDirItemRequestTransfer));
  EXPECT_FALSE(handlers.Takes(sdk::kStateEventShutdown));

  // The handler called is the one registered when the event came, with its own context.
  struct Swapper {
    // Replaces its own registration from inside the call. RaiseState must therefore not depend on
    // the stored handler and context staying the same while it calls out.
    camera::EventHandlers* handlers;
    Calls next;
    int calls = 0;
    static sdk::Error OnState(sdk::Event, std::uint32_t, void* context) {
      auto* self = static_cast<Swapper*>(context);
      ++self->calls;
      return self->handlers->SetState(sdk::kStateEventAll, &Calls::OnState, &self->next);
    }
  } swapper{&handlers, {}};
  ASSERT_EQ(handlers.SetState(sdk::kStateEventAll, &Swapper::OnState, &swapper), sdk::kOk);
  // The first raise reaches Swapper alone: its count becomes 1 and `next` stays empty, although
  // `next` is already registered when the call returns.
  handlers.RaiseState(sdk::kStateEventShutdown, 0);
  EXPECT_EQ(swapper.calls, 1);
  EXPECT_TRUE(swapper.next.events.empty());
  // The second raise goes to the replacement alone, so Swapper's count stays at 1 and `next` has
  // the one event.
  handlers.RaiseState(sdk::kStateEventShutdown, 0);
  EXPECT_EQ(swapper.calls, 1);
  EXPECT_EQ(swapper.next.events, std::vector<sdk::Event>{sdk::kStateEventShutdown});
}

// ---- References

sdk::CameraRef CameraAt(FakeBackend& backend, int index) {
  // The caller gets one reference to the camera and has to release it. The list's own reference is
  // given back here, so after a call the outstanding count has grown by one and not by two.
  sdk::CameraListRef list = nullptr;
  sdk::CameraRef camera = nullptr;
  EXPECT_EQ(backend.SdkGetCameraList(&list), sdk::kOk);
  EXPECT_EQ(backend.SdkGetChildAtIndex(list, index, &camera), sdk::kOk);
  EXPECT_EQ(backend.SdkRelease(list), sdk::kOk);
  return camera;
}

TEST(BackendBaseReferences, EachRetainNeedsARelease) {
  FakeBackend backend;
  sdk::CameraListRef list = nullptr;
  ASSERT_EQ(backend.SdkGetCameraList(&list), sdk::kOk);
  ASSERT_EQ(backend.SdkRetain(list), sdk::kOk);
  ASSERT_EQ(backend.SdkRetain(list), sdk::kOk);
  // One reference comes from SdkGetCameraList itself and two from the retains.
  EXPECT_EQ(backend.OutstandingReferences(), 3);
  for (int left = 2; left >= 0; --left) {
    EXPECT_EQ(backend.SdkRelease(list), sdk::kOk);
    EXPECT_EQ(backend.OutstandingReferences(), left);
  }
  std::uint32_t count = 0;
  // After the last release the old value must be recognised as dead and answered with an error by
  // each operation.
  EXPECT_EQ(backend.SdkRelease(list), sdk::kErrInvalidHandle);
  EXPECT_EQ(backend.SdkRetain(list), sdk::kErrInvalidHandle);
  EXPECT_EQ(backend.SdkGetChildCount(list, &count), sdk::kErrInvalidHandle);
}

TEST(BackendBaseReferences, ListsCountTheirCamerasAndRefuseIndexesPastTheEnd) {
  FakeBackend backend;
  backend.cameras.push_back(std::make_shared<FakeCamera>());
  sdk::CameraListRef list = nullptr;
  ASSERT_EQ(backend.SdkGetCameraList(&list), sdk::kOk);
  std::uint32_t count = 0;
  EXPECT_EQ(backend.SdkGetChildCount(list, &count), sdk::kOk);
  EXPECT_EQ(count, 2u);
  sdk::BaseRef child = nullptr;
  // With two cameras the valid indexes are 0 and 1, so 2 is the first one past the end.
  EXPECT_EQ(backend.SdkGetChildAtIndex(list, 2, &child), sdk::kErrInvalidIndex);
  EXPECT_EQ(backend.SdkGetChildAtIndex(list, -1, &child), sdk::kErrInvalidIndex);
  EXPECT_EQ(backend.SdkGetChildAtIndex(list, 0, nullptr), sdk::kErrInvalidPointer);
  EXPECT_EQ(backend.SdkGetCameraList(nullptr), sdk::kErrInvalidPointer);
  // A camera has no children; a camera is no list.
  ASSERT_EQ(backend.SdkGetChildAtIndex(list, 1, &child), sdk::kOk);
  // Set to something other than 0, so that the 0 expected below must have been written by the
  // call.
  count = 5;
  EXPECT_EQ(backend.SdkGetChildCount(child, &count), sdk::kOk);
  EXPECT_EQ(count, 0u);
  // `child` is both the reference asked and the place for the answer. The refused call must leave
  // it alone, because the release that follows still needs the camera's reference.
  EXPECT_EQ(backend.SdkGetChildAtIndex(child, 0, &child), sdk::kErrInvalidHandle);
  EXPECT_EQ(backend.SdkRelease(child), sdk::kOk);
  EXPECT_EQ(backend.SdkRelease(list), sdk::kOk);
  EXPECT_EQ(backend.OutstandingReferences(), 0);
}

TEST(BackendBaseReferences, ACameraHasOneReferenceObjectThatGoesOrStaysAsTheBackendSays) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept while present" : "goes with its last reference");
    FakeBackend backend(keep);
    Calls calls;
    const sdk::CameraRef first = CameraAt(backend, 0);
    const sdk::CameraRef second = CameraAt(backend, 0);
    // Two lookups give the same object with two references on it, so each needs its own release.
    EXPECT_EQ(first, second);
    EXPECT_EQ(backend.OutstandingReferences(), 2);
    EXPECT_EQ(backend.SdkRelease(first), sdk::kOk);
    EXPECT_EQ(backend.SdkRelease(second), sdk::kOk);
    // An object kept while idle is not counted as outstanding, so the number is 0 in both rounds.
    EXPECT_EQ(backend.OutstandingReferences(), 0);
    EXPECT_EQ(backend.SdkRelease(first), sdk::kErrInvalidHandle);
    // A kept object without references cannot be revived by a retain. The way back to it is to
    // look the camera up again, as done further down.
    EXPECT_EQ(backend.SdkRetain(first), sdk::kErrInvalidHandle);
    // A kept object still stands for its camera; a gone one for nothing.
    EXPECT_EQ(
        backend.SdkSetCameraStateEventHandler(first, sdk::kStateEventAll, &Calls::OnState, &calls),
        keep ? sdk::kOk : sdk::kErrInvalidHandle);
    const sdk::CameraRef again = CameraAt(backend, 0);
    // Nothing is compared in the other round: a new object may or may not land at the old address.
    if (keep) {
      EXPECT_EQ(again, first);
    }
    EXPECT_EQ(backend.SdkRelease(again), sdk::kOk);

    // A camera gone away lets go of its idle object.
    backend.cameras.front()->present = false;
    backend.ForgetIdleHandle(*backend.cameras.front());
    EXPECT_EQ(
        backend.SdkSetCameraStateEventHandler(again, sdk::kStateEventAll, &Calls::OnState, &calls),
        sdk::kErrInvalidHandle);
    EXPECT_EQ(backend.OutstandingReferences(), 0);
  }
}

TEST(BackendBaseReferences, HandlersAreRefusedOnAnAbsentCameraOrAReferenceThatIsNoCamera) {
  FakeBackend backend;
  Calls calls;
  const sdk::CameraRef camera = CameraAt(backend, 0);
  sdk::CameraListRef list = nullptr;
  ASSERT_EQ(backend.SdkGetCameraList(&list), sdk::kOk);
  // One row holds for all three setters, which must agree on the code for the same reference.
  struct Case {
    const char* what;
    sdk::BaseRef ref;
    bool present;
    sdk::Error code;
  };
  const Case cases[] = {
      {"present camera", camera, true, sdk::kOk},
      {"absent camera", camera, false, sdk::kErrDeviceNotFound},
      {"list", list, true, sdk::kErrInvalidHandle},
      {"null", nullptr, true, sdk::kErrInvalidHandle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set again for each row, so the absence in the second row does not reach the rows after it.
    // The camera's reference stays valid throughout; only the device behind it is gone.
    backend.cameras.front()->present = c.present;
    EXPECT_EQ(backend.SdkSetPropertyEventHandler(c.ref, sdk::kPropertyEventAll, &Calls::OnProperty,
                                                 &calls),
              c.code);
    EXPECT_EQ(
        backend.SdkSetObjectEventHandler(c.ref, sdk::kObjectEventAll, &Calls::OnObject, &calls),
        c.code);
    EXPECT_EQ(
        backend.SdkSetCameraStateEventHandler(c.ref, sdk::kStateEventAll, &Calls::OnState, &calls),
        c.code);
  }
  EXPECT_EQ(backend.SdkRelease(list), sdk::kOk);
  EXPECT_EQ(backend.SdkRelease(camera), sdk::kOk);
}

// The program's side of a picture: the object handler keeps the item when asked to.
struct Receiver {
  sdk::ICameraSdk* sdk = nullptr;
  bool keep = true;
  // Set only when `keep` is true, and it then carries one reference that the test has to release.
  sdk::DirectoryItemRef item = nullptr;
  int offers = 0;

  static sdk::Error OnObject(sdk::Event, sdk::BaseRef item, void* context) {
    auto* self = static_cast<Receiver*>(context);
    ++self->offers;
    if (!self->keep) return sdk::kOk;
    self->item = item;
    // The retain has to happen before the handler returns, because a lent item that nobody
    // retained goes after its event.
    return self->sdk->SdkRetain(item);
  }
};

TEST(BackendBaseReferences, ALentItemGoesAfterItsEventUnlessTheHandlerKeepsIt) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "not kept");
    FakeBackend backend;
    Receiver receiver{&backend, keep};
    const sdk::CameraRef camera = CameraAt(backend, 0);
    ASSERT_EQ(backend.SdkSetObjectEventHandler(camera, sdk::kObjectEventAll, &Receiver::OnObject,
                                               &receiver),
              sdk::kOk);
    backend.Offer("picture");
    // Checked straight after Offer, so the handler must have been called before Offer returned.
    EXPECT_EQ(receiver.offers, 1);
    // The camera's reference is one, and the item adds a second only when the handler kept it.
    EXPECT_EQ(backend.OutstandingReferences(), keep ? 2 : 1);
    if (keep) {
      sdk::DirectoryItemInfo info;
      ASSERT_EQ(backend.SdkGetDirectoryItemInfo(receiver.item, &info), sdk::kOk);
      // The seven letters of "picture", passed from Offer through the item's size field.
      EXPECT_EQ(info.size, 7u);
      EXPECT_STREQ(info.szFileName, "IMG_0001.JPG");
      EXPECT_EQ(backend.SdkRelease(receiver.item), sdk::kOk);
    }
    EXPECT_EQ(backend.SdkRelease(camera), sdk::kOk);
    EXPECT_EQ(backend.OutstandingReferences(), 0);
  }
}

// ---- Streams and downloads

QString ReadFile(const QString& path) {
  QFile file(path);
  // A missing file gets a text of its own, so it cannot be taken for an empty one, which gives an
  // empty string.
  if (!file.open(QIODevice::ReadOnly)) return "(missing)";
  return QString::fromLatin1(file.readAll());
}

// The names in a folder, hidden ones too, joined by spaces.
std::string FolderEntries(const QString& folder) {
  // Hidden entries are asked for so that a temporary file with a leading dot would be listed as
  // well.
  return QDir(folder)
      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
      .join(' ')
      .toStdString();
}

TEST(BackendBaseStreams, StreamOperationsCheckTheirReferenceAndArguments) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  FakeBackend backend;
  const std::string path = dir.filePath("page.jpg").toStdString();
  // The folder "no" is never made, so the path is well formed but has no place to be created in.
  const std::string missing = dir.filePath("no/page.jpg").toStdString();
  sdk::StreamRef stream = nullptr;
  ASSERT_EQ(backend.SdkCreateFileStream(path.c_str(), sdk::FileCreateDisposition::kCreateAlways,
                                        sdk::Access::kReadWrite, &stream),
            sdk::kOk);
  const sdk::CameraRef camera = CameraAt(backend, 0);
  const char bytes[] = "abcdef";
  std::uint64_t written = 0;
  std::uint64_t length = 0;

  struct Case {
    const char* what;
    // A function and not a ready result, so that each call runs in the loop below, under its own
    // trace and in the order of the table.
    std::function<sdk::Error()> call;
    sdk::Error code;
  };
  // A stream made here is given back at once.
  const auto create = [&](const char* target, int disposition, sdk::Access access) {
    // The disposition comes as an int so that the table can also ask for a value other than
    // kCreateAlways. Releasing what was made keeps the outstanding count at the end of the test at
    // 0.
    sdk::StreamRef made = nullptr;
    const sdk::Error e = backend.SdkCreateFileStream(
        target, static_cast<sdk::FileCreateDisposition>(disposition), access, &made);
    if (made) backend.SdkRelease(made);
    return e;
  };
  // In order: the writes and the lengths read follow each other.
  const Case cases[] = {
      {"create without a path", [&] { return create(nullptr, 1, sdk::Access::kWrite); },
       sdk::kErrInvalidPointer},
      {"create without an answer",
       [&] {
         // Calls the backend directly, because the helper above always passes a place for the
         // answer.
         return backend.SdkCreateFileStream(path.c_str(), sdk::FileCreateDisposition::kCreateAlways,
                                            sdk::Access::kWrite, nullptr);
       },
       sdk::kErrInvalidPointer},
      {"create to read", [&] { return create(path.c_str(), 1, sdk::Access::kRead); },
       sdk::kErrNotSupported},
      {"create other than always", [&] { return create(path.c_str(), 2, sdk::Access::kWrite); },
       sdk::kErrNotSupported},
      {"create in a missing folder",
       [&] { return create(missing.c_str(), 1, sdk::Access::kWrite); }, sdk::kErrDirectoryNotFound},
      {"write", [&] { return backend.SdkWrite(stream, 6, bytes, &written); }, sdk::kOk},
      {"write nothing from nowhere", [&] { return backend.SdkWrite(stream, 0, nullptr, nullptr); },
       sdk::kOk},
      {"write from nowhere", [&] { return backend.SdkWrite(stream, 6, nullptr, nullptr); },
       sdk::kErrInvalidPointer},
      {"write to a camera", [&] { return backend.SdkWrite(camera, 6, bytes, nullptr); },
       sdk::kErrInvalidHandle},
      {"length", [&] { return backend.SdkGetLength(stream, &length); }, sdk::kOk},
      {"length to nowhere", [&] { return backend.SdkGetLength(stream, nullptr); },
       sdk::kErrInvalidPointer},
      {"length of a camera", [&] { return backend.SdkGetLength(camera, &length); },
       sdk::kErrInvalidHandle},
      {"progress of a camera",
       [&] {
         return backend.SdkSetProgressCallback(camera, nullptr, sdk::ProgressOption::kDone,
                                               nullptr);
       },
       sdk::kErrInvalidHandle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.code);
  }
  // Six bytes from the one write that passed data. The length was read after the refused writes
  // and is still 6, so they added nothing.
  EXPECT_EQ(written, 6u);
  EXPECT_EQ(length, 6u);
  EXPECT_EQ(backend.SdkRelease(stream), sdk::kOk);
  EXPECT_EQ(backend.SdkRelease(camera), sdk::kOk);
  EXPECT_EQ(backend.OutstandingReferences(), 0);
  // A stream given back without a download leaves nothing.
  EXPECT_EQ(FolderEntries(dir.path()), "");
}

TEST(BackendBaseStreams, AnItemThatCannotBeReadAnswersItsProblemToEveryOperation) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  FakeBackend backend;
  Receiver receiver{&backend};
  const sdk::CameraRef camera = CameraAt(backend, 0);
  ASSERT_EQ(backend.SdkSetObjectEventHandler(camera, sdk::kObjectEventAll, &Receiver::OnObject,
                                             &receiver),
            sdk::kOk);
  // An item with a problem is still offered and can be retained; its error shows only when an
  // operation on it is tried.
  backend.Offer("picture", sdk::kErrTimeout);
  sdk::StreamRef stream = nullptr;
  ASSERT_EQ(backend.SdkCreateFileStream(dir.filePath("page.jpg").toStdString().c_str(),
                                        sdk::FileCreateDisposition::kCreateAlways,
                                        sdk::Access::kReadWrite, &stream),
            sdk::kOk);
  sdk::DirectoryItemInfo info;
  EXPECT_EQ(backend.SdkGetDirectoryItemInfo(receiver.item, &info), sdk::kErrTimeout);
  // The stream given is valid, so the error can only come from the item.
  EXPECT_EQ(backend.SdkDownload(receiver.item, 7, stream), sdk::kErrTimeout);
  EXPECT_EQ(backend.SdkDownloadComplete(receiver.item), sdk::kErrTimeout);
  // A stream is no item, nor an item a stream.
  EXPECT_EQ(backend.SdkGetDirectoryItemInfo(stream, &info), sdk::kErrInvalidHandle);
  EXPECT_EQ(backend.SdkDownload(stream, 7, stream), sdk::kErrInvalidHandle);
  EXPECT_EQ(backend.SdkDownloadComplete(stream), sdk::kErrInvalidHandle);
  EXPECT_EQ(backend.delivered, 0);
  EXPECT_EQ(backend.SdkRelease(stream), sdk::kOk);
  EXPECT_EQ(backend.SdkRelease(receiver.item), sdk::kOk);
  EXPECT_EQ(backend.SdkRelease(camera), sdk::kOk);
  EXPECT_EQ(backend.OutstandingReferences(), 0);
}

// What the progress callback does once the download has reached a share.
enum class Act { kNothing, kCancel, kReleaseStream, kReleaseItem };

// Owns the references to the item and the stream for a download case. The callback sets a
// reference to null when it gives it back, and the end of the test releases only what is left.
struct Progress {
  sdk::ICameraSdk* sdk = nullptr;
  sdk::BaseRef item = nullptr;
  sdk::BaseRef stream = nullptr;
  Act act = Act::kNothing;
  std::uint32_t actAt = 0;
  std::vector<std::uint32_t> percents;

  static sdk::Error OnProgress(std::uint32_t percent, void* context, bool* cancel) {
    auto* self = static_cast<Progress*>(context);
    // Recorded before anything else happens, so the percent at which the callback acts is the last
    // one in the expected lists.
    self->percents.push_back(percent);
    if (percent < self->actAt) return sdk::kOk;
    // Acts at the first report that reaches `actAt` and takes the act out while doing so. Any
    // later report falls into kNothing, so nothing is cancelled or released twice.
    switch (std::exchange(self->act, Act::kNothing)) {
      case Act::kNothing:
        break;
      case Act::kCancel:
        *cancel = true;
        break;
      case Act::kReleaseStream:
        // The member is null before SdkRelease runs, as the argument is evaluated first.
        self->sdk->SdkRelease(std::exchange(self->stream, nullptr));
        break;
      case Act::kReleaseItem:
        self->sdk->SdkRelease(std::exchange(self->item, nullptr));
        break;
    }
    return sdk::kOk;
  }
};

std::vector<std::uint32_t> Percents(std::uint32_t from, std::uint32_t to, std::uint32_t step) {
  std::vector<std::uint32_t> percents;
  // Both ends are included when the step lands on them: from 0 to 50 by 10 gives 0, 10, 20, 30,
  // 40, 50. A step of 0 would never end.
  for (std::uint32_t p = from; p <= to; p += step) percents.push_back(p);
  return percents;
}

// A picture of 200 bytes travels in chunks into a stream on a file that exists already;
// the file is replaced by the picture only when the download is whole and completed, and no
// temporary file stays behind, whether or not the stream has been given back yet.
TEST(BackendBaseStreams, ADownloadReportsAsAskedAndSavesThePageWholeOrNotAtAll) {
  struct Case {
    const char* what;
    bool callback;
    sdk::ProgressOption option;
    Act act;
    // A percent, not a byte count: with 200 bytes asked, 50 is reached after 100 bytes, the fifth
    // chunk of 20.
    std::uint32_t actAt;
    // Percents are shares of this number and not of the whole picture. For 100 bytes in chunks of
    // 20 the steps are therefore 20 percent each.
    std::uint32_t size;        // asked of the download
    // A chunk of 20 out of 200 bytes moves the report by 10 percent. A chunk of 1 moves it by half
    // a percent, and the row with it expects 0 to 100 with no percent repeated.
    std::uint64_t chunkBytes;  // read at a time
    std::uint64_t breakAt;     // the transfer breaks there; 0: it does not
    std::vector<std::uint32_t> percents;
    sdk::Error download;
    // What SdkDownloadComplete answers afterwards. A failed or refused download cannot be
    // completed and gives kBroken, except where the item itself was given back, which makes its
    // reference invalid.
    sdk::Error complete;
  };
  using P = sdk::ProgressOption;
  constexpr sdk::Error kCancelled = sdk::kErrOperationCancelled;
  constexpr sdk::Error kBroken = sdk::kErrTransferProblem;
  // clang-format off
  const Case cases[] = {
      {"no callback", false, P::kPeriodically, Act::kNothing, 0, 200, 20, 0, {}, 0, 0},
      {"periodically", true, P::kPeriodically, Act::kNothing, 0, 200, 20, 0,
       Percents(0, 100, 10), 0, 0},
      {"each percent once", true, P::kPeriodically, Act::kNothing, 0, 200, 1, 0,
       Percents(0, 100, 1), 0, 0},
      {"when done", true, P::kDone, Act::kNothing, 0, 200, 20, 0, {100}, 0, 0},
      {"no reports asked", true, P::kNone, Act::kNothing, 0, 200, 20, 0, {}, 0, 0},
      {"the first half", true, P::kPeriodically, Act::kNothing, 0, 100, 20, 0,
       Percents(0, 100, 20), 0, 0},
      {"nothing of it", true, P::kPeriodically, Act::kNothing, 0, 0, 20, 0, {0, 100}, 0, 0},
      {"cancel at the start", true, P::kPeriodically, Act::kCancel, 0, 200, 20, 0, {0},
       kCancelled, kBroken},
      {"cancel midway", true, P::kPeriodically, Act::kCancel, 50, 200, 20, 0,
       Percents(0, 50, 10), kCancelled, kBroken},
      {"cancel when done", true, P::kDone, Act::kCancel, 100, 200, 20, 0, {100},
       kCancelled, kBroken},
      {"stream given back midway", true, P::kPeriodically, Act::kReleaseStream, 30, 200, 20, 0,
       Percents(0, 30, 10), kCancelled, kBroken},
      {"item given back midway", true, P::kPeriodically, Act::kReleaseItem, 30, 200, 20, 0,
       Percents(0, 30, 10), kCancelled, sdk::kErrInvalidHandle},
      {"transfer breaks", true, P::kPeriodically, Act::kNothing, 0, 200, 20, 80,
       Percents(0, 40, 10), kBroken, kBroken},
      {"more than the picture", true, P::kPeriodically, Act::kNothing, 0, 201, 20, 0, {},
       sdk::kErrInvalidLength, kBroken},
  };
  // clang-format on
  std::string picture;
  // Twenty times ten digits make the 200 bytes that the sizes and percents in the table count on.
  for (int i = 0; i < 20; ++i) picture += "0123456789";
  // Named temporary files, so that one left behind shows in the folder.
  camera::FileStream::UseUnnamedFiles(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath("page.jpg");
    {
      // The inner block closes the file, so its text is on disk before the backend opens anything
      // in the folder.
      QFile earlier(target);
      ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
      earlier.write("earlier page");
    }
    FakeBackend backend;
    backend.chunkBytes = c.chunkBytes;
    backend.breakAt = c.breakAt;
    Receiver receiver{&backend};
    const sdk::CameraRef camera = CameraAt(backend, 0);
    ASSERT_EQ(backend.SdkSetObjectEventHandler(camera, sdk::kObjectEventAll, &Receiver::OnObject,
                                               &receiver),
              sdk::kOk);
    backend.Offer(picture);
    ASSERT_NE(receiver.item, nullptr);
    // Takes over the reference that the receiver holds on the item. `receiver.item` stays as a
    // plain copy of the value, and so can still be passed on after the callback has released the
    // item.
    Progress progress{&backend, receiver.item, nullptr, c.act, c.actAt, {}};
    ASSERT_EQ(backend.SdkCreateFileStream(target.toStdString().c_str(),
                                          sdk::FileCreateDisposition::kCreateAlways,
                                          sdk::Access::kReadWrite, &progress.stream),
              sdk::kOk);
    if (c.callback) {
      ASSERT_EQ(backend.SdkSetProgressCallback(progress.stream, &Progress::OnProgress, c.option,
                                               &progress),
                sdk::kOk);
    }

    EXPECT_EQ(backend.SdkDownload(receiver.item, c.size, progress.stream), c.download);
    EXPECT_EQ(progress.percents, c.percents);
    // A download that began and failed has dropped the stream's temporary file already; one
    // refused before it began leaves the stream as it was.
    if (c.download && c.download != sdk::kErrInvalidLength) {
      EXPECT_EQ(FolderEntries(dir.path()), "page.jpg");
    }
    // Holds for every failure, the refused length included: the earlier page must be untouched
    // before completion is even tried.
    if (c.download) {
      EXPECT_EQ(ReadFile(target), "earlier page");
    }
    // In the row where the item was given back midway, this passes a reference that is no longer
    // valid, and the answer has to be kErrInvalidHandle.
    EXPECT_EQ(backend.SdkDownloadComplete(receiver.item), c.complete);
    const bool saved = c.download == sdk::kOk && c.complete == sdk::kOk;
    // A saved page holds just the bytes asked for: the first 100 in the half-size row, and an
    // empty file in place of the earlier page in the row that asks for 0.
    EXPECT_EQ(ReadFile(target),
              saved ? QString::fromStdString(picture.substr(0, c.size)) : QString("earlier page"));
    EXPECT_EQ(backend.delivered, saved ? 1 : 0);
    // Completed once only.
    if (saved) {
      EXPECT_EQ(backend.SdkDownloadComplete(receiver.item), sdk::kErrTransferProblem);
    }

    // Null when the callback has given the stream back already; a second release would be refused.
    if (progress.stream) {
      EXPECT_EQ(backend.SdkRelease(progress.stream), sdk::kOk);
    }
    if (progress.item) {
      EXPECT_EQ(backend.SdkRelease(progress.item), sdk::kOk);
    }
    EXPECT_EQ(backend.SdkRelease(camera), sdk::kOk);
    EXPECT_EQ(backend.OutstandingReferences(), 0);
    // Checked again after the releases, which also covers the refused length: its temporary file
    // has to go with the stream.
    EXPECT_EQ(FolderEntries(dir.path()), "page.jpg");
  }
  // The setting is static and outlasts this test, so it is switched on again for whatever runs
  // next in the same process.
  camera::FileStream::UseUnnamedFiles(true);
}

}  // namespace
