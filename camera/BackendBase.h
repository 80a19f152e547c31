// Paginor Capture. What every camera backend does alike: the references it hands out, the event
// handlers a program registers, file streams, and a picture's download into a stream.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camera/FileStream.h"
#include "camera/Sdk.h"

namespace camera {

struct RefObject;

// The event handlers a program registered on one camera, with their contexts. Each kind
// (property, object, state) has one handler, registered for one event of its kind or for all of
// them (the kind's "all" code). GUI thread only.
class EventHandlers {
 public:
  // A null handler removes the kind's handler. 0x60 for an event of another kind.
  sdk::Error SetProperty(sdk::Event event, sdk::PropertyEventHandler handler, void* context);
  sdk::Error SetObject(sdk::Event event, sdk::ObjectEventHandler handler, void* context);
  sdk::Error SetState(sdk::Event event, sdk::StateEventHandler handler, void* context);
  void Clear();

  // Whether a handler is registered that takes the event, of whichever kind it is.
  bool Takes(sdk::Event event) const;
  // Calls the handler that takes the event, if there is one. A handler may register others
  // while it runs: the one called was read before the call.
  void RaiseProperty(sdk::Event event, sdk::PropertyId property, std::uint32_t param) const;
  void RaiseObject(sdk::Event event, sdk::BaseRef object) const;
  void RaiseState(sdk::Event event, std::uint32_t param) const;

 private:
  template <class Handler>
  struct Slot {
    sdk::Event mask = 0;
    Handler handler = nullptr;
    void* context = nullptr;
  };
  Slot<sdk::PropertyEventHandler> property_;
  Slot<sdk::ObjectEventHandler> object_;
  Slot<sdk::StateEventHandler> state_;
};

// A camera as a backend knows it: what a camera reference stands for. Each backend keeps its
// cameras in a type of its own derived from this one.
struct CameraRecord {
  virtual ~CameraRecord() = default;

  EventHandlers handlers;  // GUI thread only
  // The camera's one reference object while it has one: every camera reference to this camera
  // is this object, counted out. The registry's, under its mutex.
  RefObject* handle = nullptr;
};

// The object behind every reference handed out. A backend derives its items from it to carry
// what it needs to read the picture.
struct RefObject {
  enum class Kind { kList, kCamera, kItem, kStream };
  explicit RefObject(Kind k) : kind(k) {}
  virtual ~RefObject() = default;
  RefObject(const RefObject&) = delete;
  RefObject& operator=(const RefObject&) = delete;

  const Kind kind;
  int refs = 1;  // the registry's, under its mutex

  // kList: the cameras listed, in list order.
  std::vector<std::shared_ptr<CameraRecord>> cameras;
  // kCamera, kItem: the camera.
  std::shared_ptr<CameraRecord> camera;

  // kItem: the picture's byte size and file name in the camera, fixed once the item is handed
  // out; the stream of the last whole download, which belongs to the item's transfer.
  std::uint64_t size = 0;
  std::string fileName;
  std::weak_ptr<RefObject> downloadedInto;

  // kStream: the file, and the progress callback its downloads call.
  std::unique_ptr<FileStream> file;
  sdk::ProgressCallback progress = nullptr;
  sdk::ProgressOption progressOption = sdk::ProgressOption::kNone;
  void* progressContext = nullptr;
};

// The part of a camera backend that does not depend on the cameras behind it: a backend derives
// from this and answers the few questions below about its cameras and pictures.
//
// Threads, as in ICameraSdk: every operation runs on the GUI thread except SdkDownload and
// SdkDownloadComplete, which may run on a thread of the caller's while the GUI thread goes on
// with calls on other objects. What they share with it is made safe for that: the registry
// (which references exist, each one's count, each camera's one reference object) is under one
// mutex, held only for a look-up or a change and never while a progress callback, a handler or
// anything of the backend's runs; an object that a call looked up lives until that call is done,
// even when its last reference is given back meanwhile. The progress callback runs on the thread
// that called SdkDownload. Destroying the backend while a transfer is still inside SdkDownload or
// SdkDownloadComplete is the caller's fault: join the transfers first.
//
// Codes: an unknown or released reference, or one of the wrong kind, answers 0x61; an operation
// on a camera that is not present (see Present) answers 0x80; a download that its progress
// callback cancels, or whose item or stream the callback gives back, answers 0x05.
//
// A backend that logs its calls or spoils some on purpose overrides the operations below and
// calls these from its own.
class BackendBase : public sdk::ICameraSdk {
 public:
  ~BackendBase() override;

  // References handed out and not given back.
  int OutstandingReferences() const;

  // sdk::ICameraSdk
  sdk::Error SdkRelease(sdk::BaseRef ref) override;
  sdk::Error SdkRetain(sdk::BaseRef ref) override;
  sdk::Error SdkGetCameraList(sdk::CameraListRef* outList) override;
  sdk::Error SdkGetChildCount(sdk::BaseRef list, std::uint32_t* outCount) override;
  sdk::Error SdkGetChildAtIndex(sdk::BaseRef list, std::int32_t index,
                                sdk::BaseRef* outChild) override;
  sdk::Error SdkGetDirectoryItemInfo(sdk::DirectoryItemRef item,
                                     sdk::DirectoryItemInfo* outInfo) override;
  sdk::Error SdkDownload(sdk::DirectoryItemRef item, std::uint32_t size,
                         sdk::StreamRef stream) override;
  sdk::Error SdkDownloadComplete(sdk::DirectoryItemRef item) override;
  sdk::Error SdkCreateFileStream(const char* path, sdk::FileCreateDisposition disposition,
                                 sdk::Access access, sdk::StreamRef* outStream) override;
  sdk::Error SdkWrite(sdk::StreamRef stream, std::uint64_t size, const void* data,
                      std::uint64_t* outWritten) override;
  sdk::Error SdkGetLength(sdk::StreamRef stream, std::uint64_t* outLength) override;
  sdk::Error SdkGetSha256(sdk::StreamRef stream, char (*outHex)[65]) override;
  sdk::Error SdkSetProgressCallback(sdk::BaseRef ref, sdk::ProgressCallback callback,
                                    sdk::ProgressOption option, void* context) override;
  sdk::Error SdkSetPropertyEventHandler(sdk::CameraRef camera, sdk::Event event,
                                        sdk::PropertyEventHandler handler, void* context) override;
  sdk::Error SdkSetObjectEventHandler(sdk::CameraRef camera, sdk::Event event,
                                      sdk::ObjectEventHandler handler, void* context) override;
  sdk::Error SdkSetCameraStateEventHandler(sdk::CameraRef camera, sdk::Event event,
                                           sdk::StateEventHandler handler, void* context) override;

 protected:
  class DownloadWriter;

  // ---- What the backend answers

  // The cameras a new camera list holds, in list order, or the code of the failure. GUI thread.
  virtual sdk::Error ListCameras(std::vector<std::shared_ptr<CameraRecord>>* out) = 0;
  // Whether the camera is there to be spoken to now. One that is not answers 0x80 to handler
  // registrations. GUI thread.
  virtual bool Present(const CameraRecord& camera) const = 0;
  // Whether a camera's reference object stays when its last reference is given back, so that
  // the camera keeps its reference across listings. Called under the registry's lock: it only
  // reads the camera. By default the object goes with its last reference.
  virtual bool KeepsIdleHandle(const CameraRecord& camera) const;
  // The code every operation on the item answers now, or 0 while its picture can be read. Any
  // thread.
  virtual sdk::Error ItemProblem(const RefObject& item) const = 0;
  // Reads the item's first `size` bytes into the writer: Begin, then Write and Report chunk by
  // chunk, then Finish; answers the first failure. Called by SdkDownload, on its thread, with the
  // item and the stream looked up and the size checked.
  virtual sdk::Error ReadItem(RefObject& item, std::uint32_t size, DownloadWriter& writer) = 0;
  // A whole download of the item has taken its file's name. On the thread of
  // SdkDownloadComplete.
  virtual void Delivered(const RefObject& item);

  // ---- The registry; any thread

  // The object behind a reference, or null for an unknown or released one. The object lives as
  // long as the answer, whatever is given back meanwhile.
  std::shared_ptr<RefObject> Find(sdk::BaseRef ref) const;
  // Registers an object with the one reference it was made with, and answers that reference.
  sdk::BaseRef Hand(std::shared_ptr<RefObject> object);
  // Gives back one reference; the object goes with its last one (after the lock is left: a
  // stream's file, an item's picture may go with it).
  sdk::Error Drop(sdk::BaseRef ref);
  // The camera behind a camera reference; null with 0x61 in *code when there is none.
  std::shared_ptr<CameraRecord> FindCamera(sdk::BaseRef ref, sdk::Error* code) const;
  // The same, and null with 0x80 in *code for a camera that is not present.
  std::shared_ptr<CameraRecord> FindPresentCamera(sdk::BaseRef ref, sdk::Error* code) const;
  // The item behind an item reference; null with 0x61, or the item's problem, in *code.
  std::shared_ptr<RefObject> FindItem(sdk::BaseRef ref, sdk::Error* code) const;
  // The cameras that camera references point to now.
  std::vector<std::shared_ptr<CameraRecord>> ReferencedCameras() const;
  // Lets go of a camera's reference object kept with no reference left (see KeepsIdleHandle).
  void DropIdleHandle(CameraRecord& camera);
  // Offers a new item to its camera's object handler as event 0x208. The handler borrows the
  // reference for the call; one it gave back is gone already, one it kept (SdkRetain) stays and
  // may be in a transfer on another thread by the time this returns. GUI thread.
  void LendItem(std::shared_ptr<RefObject> item);
  // Lets go of every object, for the backend's destructor, before what the objects use goes.
  void ClearReferences();

 private:
  mutable std::mutex mutex_;
  std::map<const RefObject*, std::shared_ptr<RefObject>> refs_;
};

// One download into a stream, made by SdkDownload for ReadItem: writes the chunks, calls the
// stream's progress callback as the stream asks (kPeriodically: at 0 %, at each percent reached,
// at 100 %, and at the last percent again whenever the reader polls; kDone: at 100 %), and drops
// the stream's temporary file when the download ends before Finish: the stream can no longer take
// its name, and a caller that keeps it must not leave a stray file behind. Used on the thread of
// SdkDownload only.
//
// Begin, Report, Poll and Finish answer 0x05 when the callback cancels, or gave back the item or
// the stream; then the download stops there.
class BackendBase::DownloadWriter {
 public:
  ~DownloadWriter();
  DownloadWriter(const DownloadWriter&) = delete;
  DownloadWriter& operator=(const DownloadWriter&) = delete;

  sdk::Error Begin();
  // Appends to the stream's file; answers the file's code when that fails.
  sdk::Error Write(const void* data, std::uint64_t size);
  // Reports the share written, when it has grown by a percent since the last report.
  sdk::Error Report();
  // Asks the callback again, at the share last reported, whether the download is still wanted:
  // for a reader that waits long between chunks, so that a cancel is seen while it waits.
  sdk::Error Poll();
  // The download is whole: the last report, and the item may now complete into this stream.
  sdk::Error Finish();
  std::uint64_t Written() const { return written_; }

 private:
  friend class BackendBase;
  DownloadWriter(const BackendBase& backend, sdk::BaseRef itemRef, std::shared_ptr<RefObject> item,
                 sdk::BaseRef streamRef, std::shared_ptr<RefObject> stream, std::uint64_t size);
  // False when the callback cancels, or gave back the item or the stream.
  bool Call(std::uint32_t percent);

  const BackendBase& backend_;
  const sdk::BaseRef itemRef_;
  const std::shared_ptr<RefObject> item_;
  const sdk::BaseRef streamRef_;
  const std::shared_ptr<RefObject> stream_;
  const std::uint64_t size_;
  // The stream's callback as it was when the download began.
  const sdk::ProgressCallback progress_;
  const sdk::ProgressOption option_;
  void* const context_;
  std::uint64_t written_ = 0;
  std::uint32_t reported_ = 0;
  bool streamHeld_ = true;  // the caller has not given the stream back
  bool whole_ = false;
};

}  // namespace camera
