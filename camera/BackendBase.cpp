// Paginor Capture. What every camera backend does alike.
#include "camera/BackendBase.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace camera {
namespace {

// A reference handed to the caller is the object's own address. It serves only as a key into refs_
// and is not followed when it comes back, so a stale or made-up value fails the lookup.
sdk::BaseRef RefOf(const RefObject* object) {
  return reinterpret_cast<sdk::BaseRef>(const_cast<RefObject*>(object));
}

// Whether a slot registered for `mask` (its kind's "all" code, or one event) takes `event`.
bool MaskTakes(sdk::Event mask, sdk::Event all, sdk::Event event) {
  // The bits under 0xF00 name the event's kind. With an "all" code of 0x200, a slot registered for
  // 0x200 takes 0x208, while one registered for 0x204 takes 0x204 alone.
  return mask == all ? (event & 0xF00) == all : mask == event;
}

// Each kind has a single slot, so a new registration replaces the earlier one. An event of another
// kind is refused before the slot is touched. A null handler is accepted and silences the kind,
// because Takes checks the handler first.
template <class Slot, class Handler>
sdk::Error Set(Slot* slot, sdk::Event all, sdk::Event event, Handler handler, void* context) {
  if ((event & 0xF00) != all) return sdk::kErrInvalidParameter;
  slot->mask = event;
  slot->handler = handler;
  slot->context = context;
  return sdk::kOk;
}

}  // namespace

// ---- Event handlers

sdk::Error EventHandlers::SetProperty(sdk::Event event, sdk::PropertyEventHandler handler,
                                      void* context) {
  return Set(&property_, sdk::kPropertyEventAll, event, handler, context);
}

sdk::Error EventHandlers::SetObject(sdk::Event event, sdk::ObjectEventHandler handler,
                                    void* context) {
  return Set(&object_, sdk::kObjectEventAll, event, handler, context);
}

sdk::Error EventHandlers::SetState(sdk::Event event, sdk::StateEventHandler handler,
                                   void* context) {
  return Set(&state_, sdk::kStateEventAll, event, handler, context);
}

void EventHandlers::Clear() {
  property_ = {};
  object_ = {};
  state_ = {};
}

// The Raise methods ask this before they call, so an event with no handler, another mask or an
// unknown kind is dropped silently.
bool EventHandlers::Takes(sdk::Event event) const {
  switch (event & 0xF00) {
    case sdk::kPropertyEventAll:
      return property_.handler && MaskTakes(property_.mask, sdk::kPropertyEventAll, event);
    case sdk::kObjectEventAll:
      return object_.handler && MaskTakes(object_.mask, sdk::kObjectEventAll, event);
    case sdk::kStateEventAll:
      return state_.handler && MaskTakes(state_.mask, sdk::kStateEventAll, event);
    default:
      return false;
  }
}

void EventHandlers::RaiseProperty(sdk::Event event, sdk::PropertyId property,
                                  std::uint32_t param) const {
  if (!Takes(event)) return;
  // The slot is copied before the call, so the handler runs with the context it was registered
  // with even if it registers another or clears the slots meanwhile. The other two Raise methods
  // do the same.
  const Slot<sdk::PropertyEventHandler> slot = property_;
  slot.handler(event, property, param, slot.context);
}

void EventHandlers::RaiseObject(sdk::Event event, sdk::BaseRef object) const {
  if (!Takes(event)) return;
  const Slot<sdk::ObjectEventHandler> slot = object_;
  slot.handler(event, object, slot.context);
}

void EventHandlers::RaiseState(sdk::Event event, std::uint32_t param) const {
  if (!Takes(event)) return;
  const Slot<sdk::StateEventHandler> slot = state_;
  slot.handler(event, param, slot.context);
}

// ---- The registry

BackendBase::~BackendBase() { ClearReferences(); }

// By default a camera's handle leaves the registry with its last reference. A backend that returns
// true keeps the entry at a count of 0 until DropIdleHandle takes it out. Drop asks this with
// mutex_ held.
bool BackendBase::KeepsIdleHandle(const CameraRecord& /*camera*/) const { return false; }

// A hook for the backend, called by SdkDownloadComplete once the file has been committed. Nothing
// needs doing by default.
void BackendBase::Delivered(const RefObject& /*item*/) {}

// Sums the counts, not the entries: a camera held twice adds 2, and an idle handle that is kept
// adds 0.
int BackendBase::OutstandingReferences() const {
  const std::lock_guard guard(mutex_);
  int count = 0;
  for (const auto& [key, object] : refs_) count += object->refs;
  return count;
}

// The shared pointer returned keeps the object alive after the lock is left, even if its last
// reference is dropped meanwhile. The count isn't looked at, so a kept idle handle is found too.
std::shared_ptr<RefObject> BackendBase::Find(sdk::BaseRef ref) const {
  const std::lock_guard guard(mutex_);
  const auto it = refs_.find(reinterpret_cast<const RefObject*>(ref));
  return it == refs_.end() ? nullptr : it->second;
}

// Puts the object in the registry, which then owns it until Drop, DropIdleHandle or
// ClearReferences takes it out. The address is read first, since the pointer is moved away below.
sdk::BaseRef BackendBase::Hand(std::shared_ptr<RefObject> object) {
  const sdk::BaseRef ref = RefOf(object.get());
  const std::lock_guard guard(mutex_);
  refs_.emplace(object.get(), std::move(object));
  return ref;
}

sdk::Error BackendBase::Drop(sdk::BaseRef ref) {
  std::shared_ptr<RefObject> gone;  // outlives the lock: it goes after the lock is left
  const std::lock_guard guard(mutex_);
  const auto it = refs_.find(reinterpret_cast<const RefObject*>(ref));
  // A kept idle handle is still in the map with a count of 0. The second test makes one release
  // too many an error instead of taking the count below zero.
  if (it == refs_.end() || it->second->refs <= 0) return sdk::kErrInvalidHandle;
  if (--it->second->refs > 0) return sdk::kOk;
  if (it->second->kind == RefObject::Kind::kCamera) {
    if (KeepsIdleHandle(*it->second->camera)) return sdk::kOk;
    // The record holds a plain pointer to its handle, so it must be cleared before the handle
    // goes. SdkGetChildAtIndex would otherwise count up an object that no longer exists.
    it->second->camera->handle = nullptr;
  }
  gone = std::move(it->second);
  refs_.erase(it);
  return sdk::kOk;
}

// Writes the code only on failure, which is why the callers start theirs at kOk. The record is
// shared and so outlives the handle it was found through.
std::shared_ptr<CameraRecord> BackendBase::FindCamera(sdk::BaseRef ref, sdk::Error* code) const {
  const std::shared_ptr<RefObject> object = Find(ref);
  if (!object || object->kind != RefObject::Kind::kCamera) {
    *code = sdk::kErrInvalidHandle;
    return nullptr;
  }
  return object->camera;
}

// As FindCamera, but also refuses a camera the backend no longer reports as present. A bad
// reference keeps the code FindCamera gave it.
std::shared_ptr<CameraRecord> BackendBase::FindPresentCamera(sdk::BaseRef ref,
                                                             sdk::Error* code) const {
  std::shared_ptr<CameraRecord> camera = FindCamera(ref, code);
  if (camera && !Present(*camera)) {
    *code = sdk::kErrDeviceNotFound;
    return nullptr;
  }
  return camera;
}

std::shared_ptr<RefObject> BackendBase::FindItem(sdk::BaseRef ref, sdk::Error* code) const {
  std::shared_ptr<RefObject> object = Find(ref);
  if (!object || object->kind != RefObject::Kind::kItem) {
    *code = sdk::kErrInvalidHandle;
    return nullptr;
  }
  // The backend decides whether an item can still be used; its code goes to the caller unchanged.
  if (const sdk::Error problem = ItemProblem(*object)) {
    *code = problem;
    return nullptr;
  }
  return object;
}

// Copies the records out, so the caller can work on them without holding mutex_. Cameras with a
// kept idle handle are included.
std::vector<std::shared_ptr<CameraRecord>> BackendBase::ReferencedCameras() const {
  std::vector<std::shared_ptr<CameraRecord>> cameras;
  const std::lock_guard guard(mutex_);
  for (const auto& [key, object] : refs_)
    if (object->kind == RefObject::Kind::kCamera) cameras.push_back(object->camera);
  return cameras;
}

// Ends what KeepsIdleHandle allowed. A handle with references left stays, and Drop deals with it
// at the last release.
void BackendBase::DropIdleHandle(CameraRecord& camera) {
  std::shared_ptr<RefObject> gone;
  const std::lock_guard guard(mutex_);
  if (!camera.handle || camera.handle->refs > 0) return;
  // The exchange clears the record's pointer in the same step that gives the key, so the record
  // doesn't point at the handle erased below.
  const auto it = refs_.find(std::exchange(camera.handle, nullptr));
  if (it == refs_.end()) return;
  gone = std::move(it->second);
  refs_.erase(it);
}

// Lends the item for the length of the handler's call. A handler that wants it for longer must
// retain it, since the reference made here is dropped afterwards. If the handler has already given
// it back, that Drop finds no entry and its error is ignored.
void BackendBase::LendItem(std::shared_ptr<RefObject> item) {
  // Held to the end, so that the reference given to the handler cannot stand for another object
  // made after the handler gave it back.
  const std::shared_ptr<RefObject> lent = item;
  const sdk::BaseRef ref = Hand(std::move(item));
  lent->camera->handlers.RaiseObject(sdk::kObjectEventDirItemRequestTransfer, ref);
  Drop(ref);
}

void BackendBase::ClearReferences() {
  // Declared before the guard and so destroyed after it: the objects go once mutex_ is free, and
  // their destructors don't run under the lock.
  std::map<const RefObject*, std::shared_ptr<RefObject>> gone;
  const std::lock_guard guard(mutex_);
  gone.swap(refs_);
}

sdk::Error BackendBase::SdkRelease(sdk::BaseRef ref) { return Drop(ref); }

sdk::Error BackendBase::SdkRetain(sdk::BaseRef ref) {
  const std::lock_guard guard(mutex_);
  const auto it = refs_.find(reinterpret_cast<const RefObject*>(ref));
  // Retaining can't revive an idle handle; only SdkGetChildAtIndex takes its count up from 0.
  if (it == refs_.end() || it->second->refs <= 0) return sdk::kErrInvalidHandle;
  ++it->second->refs;
  return sdk::kOk;
}

// ---- Camera lists

sdk::Error BackendBase::SdkGetCameraList(sdk::CameraListRef* outList) {
  if (!outList) return sdk::kErrInvalidPointer;
  std::vector<std::shared_ptr<CameraRecord>> cameras;
  if (const sdk::Error e = ListCameras(&cameras)) return e;
  // The list holds its own copy of the records, so count and indexes stay the same for as long as
  // the caller keeps it, whatever cameras come or go.
  auto list = std::make_shared<RefObject>(RefObject::Kind::kList);
  list->cameras = std::move(cameras);
  *outList = Hand(std::move(list));
  return sdk::kOk;
}

sdk::Error BackendBase::SdkGetChildCount(sdk::BaseRef list, std::uint32_t* outCount) {
  const std::shared_ptr<RefObject> object = Find(list);
  if (!object) return sdk::kErrInvalidHandle;
  if (!outCount) return sdk::kErrInvalidPointer;
  switch (object->kind) {
    case RefObject::Kind::kList:
      *outCount = static_cast<std::uint32_t>(object->cameras.size());
      return sdk::kOk;
    case RefObject::Kind::kCamera:
      *outCount = 0;  // no memory cards are shown
      return sdk::kOk;
    default:
      return sdk::kErrInvalidHandle;
  }
}

// A camera has one handle, shared by its callers and by different lists. Asking twice gives the
// same reference with a count of 2, which then takes two releases.
sdk::Error BackendBase::SdkGetChildAtIndex(sdk::BaseRef list, std::int32_t index,
                                           sdk::BaseRef* outChild) {
  const std::shared_ptr<RefObject> object = Find(list);
  if (!object || object->kind != RefObject::Kind::kList) return sdk::kErrInvalidHandle;
  if (!outChild) return sdk::kErrInvalidPointer;
  if (index < 0 || static_cast<std::size_t>(index) >= object->cameras.size())
    return sdk::kErrInvalidIndex;
  const std::shared_ptr<CameraRecord>& camera = object->cameras[static_cast<std::size_t>(index)];
  const std::lock_guard guard(mutex_);
  if (!camera->handle) {
    auto handle = std::make_shared<RefObject>(RefObject::Kind::kCamera);
    handle->camera = camera;
    // Starts at 0 because the increment below counts this caller, for a new handle and a reused
    // one alike.
    handle->refs = 0;
    camera->handle = handle.get();
    refs_.emplace(handle.get(), std::move(handle));
  }
  ++camera->handle->refs;
  *outChild = RefOf(camera->handle);
  return sdk::kOk;
}

// ---- Pictures

sdk::Error BackendBase::SdkGetDirectoryItemInfo(sdk::DirectoryItemRef item,
                                                sdk::DirectoryItemInfo* outInfo) {
  sdk::Error code = sdk::kOk;
  const std::shared_ptr<RefObject> object = FindItem(item, &code);
  if (!object) return code;
  if (!outInfo) return sdk::kErrInvalidPointer;
  std::memset(outInfo, 0, sizeof *outInfo);
  outInfo->size = static_cast<std::uint32_t>(object->size);
  // A name too long for the field is cut short, and the result still ends in a zero.
  std::snprintf(outInfo->szFileName, sizeof outInfo->szFileName, "%s", object->fileName.c_str());
  return sdk::kOk;
}

sdk::Error BackendBase::SdkDownload(sdk::DirectoryItemRef item, std::uint32_t size,
                                    sdk::StreamRef stream) {
  // Both stay alive to the end of the call, whatever the progress callback gives back.
  sdk::Error code = sdk::kOk;
  const std::shared_ptr<RefObject> object = FindItem(item, &code);
  if (!object) return code;
  const std::shared_ptr<RefObject> target = Find(stream);
  if (!target || target->kind != RefObject::Kind::kStream) return sdk::kErrInvalidHandle;
  if (size > object->size) return sdk::kErrInvalidLength;
  // Forgets an earlier download, so that SdkDownloadComplete can't commit its stream if this one
  // fails.
  object->downloadedInto.reset();
  DownloadWriter writer(*this, item, object, stream, target, size);
  // The backend drives the writer while it reads. If it returns without a successful Finish, the
  // writer's destructor abandons the file.
  return ReadItem(*object, size, writer);
}

sdk::Error BackendBase::SdkDownloadComplete(sdk::DirectoryItemRef item) {
  sdk::Error code = sdk::kOk;
  const std::shared_ptr<RefObject> object = FindItem(item, &code);
  if (!object) return code;
  // Only a whole download into a stream that is still open (not given back) can end.
  const std::shared_ptr<RefObject> stream = std::exchange(object->downloadedInto, {}).lock();
  // Having the object isn't enough, as someone else may keep it alive; it must still be in the
  // registry. The exchange above emptied the link, so a second call, or one after a failed Commit,
  // ends here until the item is downloaded again.
  if (!stream || Find(RefOf(stream.get())) != stream) return sdk::kErrTransferProblem;
  if (const sdk::Error e = stream->file->Commit()) return e;
  Delivered(*object);
  return sdk::kOk;
}

// The progress settings are read from stream_, because the parameter has been moved from. That
// needs stream_ to be declared before them in the class. Being copies, they don't change if the
// callback is replaced during the download.
BackendBase::DownloadWriter::DownloadWriter(const BackendBase& backend, sdk::BaseRef itemRef,
                                            std::shared_ptr<RefObject> item, sdk::BaseRef streamRef,
                                            std::shared_ptr<RefObject> stream, std::uint64_t size)
    : backend_(backend),
      itemRef_(itemRef),
      item_(std::move(item)),
      streamRef_(streamRef),
      stream_(std::move(stream)),
      size_(size),
      progress_(stream_->progress),
      option_(stream_->progressOption),
      context_(stream_->progressContext) {}

// Covers each early way out, errors and cancelling alike. A stream the callback gave back is left
// alone.
BackendBase::DownloadWriter::~DownloadWriter() {
  if (!whole_ && streamHeld_) stream_->file->Abandon();
}

// Runs without mutex_ held, since the callback may release references. False means it cancelled or
// gave back the stream or the item. item_ and stream_ keep both addresses taken, so a match in the
// registry is the same object and not a newer one.
bool BackendBase::DownloadWriter::Call(std::uint32_t percent) {
  bool cancel = false;
  progress_(percent, context_, &cancel);
  // Noted before the result is worked out, so the destructor knows of it even when the callback
  // cancelled as well.
  if (backend_.Find(streamRef_) != stream_) streamHeld_ = false;
  return !cancel && streamHeld_ && backend_.Find(itemRef_) == item_;
}

sdk::Error BackendBase::DownloadWriter::Begin() {
  if (progress_ && option_ == sdk::ProgressOption::kPeriodically && !Call(0))
    return sdk::kErrOperationCancelled;
  return sdk::kOk;
}

sdk::Error BackendBase::DownloadWriter::Write(const void* data, std::uint64_t size) {
  if (const sdk::Error e = stream_->file->Write(data, size)) return e;
  written_ += size;
  return sdk::kOk;
}

sdk::Error BackendBase::DownloadWriter::Report() {
  if (!progress_ || option_ != sdk::ProgressOption::kPeriodically) return sdk::kOk;
  // Whole percents, rounded down: of 1000 bytes, 259 written gives 25 and 260 gives 26, so many
  // small writes make few calls. An empty item counts as 100, which avoids dividing by zero.
  const auto percent = static_cast<std::uint32_t>(size_ ? written_ * 100 / size_ : 100);
  if (percent <= reported_) return sdk::kOk;
  reported_ = percent;
  return Call(percent) ? sdk::kOk : sdk::kErrOperationCancelled;
}

// Repeats the last percent, giving the callback a chance to cancel while no new data has come.
sdk::Error BackendBase::DownloadWriter::Poll() {
  if (!progress_ || option_ != sdk::ProgressOption::kPeriodically) return sdk::kOk;
  return Call(reported_) ? sdk::kOk : sdk::kErrOperationCancelled;
}

// Periodic progress gets its 100 here only if Report hasn't sent it; kDone gets its single call.
// Cancelling at this point still counts: whole_ stays false and the file is abandoned.
sdk::Error BackendBase::DownloadWriter::Finish() {
  const bool periodic = option_ == sdk::ProgressOption::kPeriodically;
  if (progress_ && periodic && reported_ < 100 && !Call(100)) return sdk::kErrOperationCancelled;
  if (progress_ && option_ == sdk::ProgressOption::kDone && !Call(100))
    return sdk::kErrOperationCancelled;
  whole_ = true;
  // A weak link, so it doesn't keep the stream open if the caller releases it before
  // SdkDownloadComplete.
  item_->downloadedInto = stream_;
  return sdk::kOk;
}

// ---- Streams

sdk::Error BackendBase::SdkCreateFileStream(const char* path,
                                            sdk::FileCreateDisposition disposition,
                                            sdk::Access access, sdk::StreamRef* outStream) {
  if (!path || !outStream) return sdk::kErrInvalidPointer;
  // Only writing to a newly created file is supported; other requests are refused before anything
  // is made on disk.
  if (disposition != sdk::FileCreateDisposition::kCreateAlways || access == sdk::Access::kRead)
    return sdk::kErrNotSupported;
  std::unique_ptr<FileStream> file;
  if (const sdk::Error e = FileStream::Create(path, &file)) return e;
  auto stream = std::make_shared<RefObject>(RefObject::Kind::kStream);
  stream->file = std::move(file);
  *outStream = Hand(std::move(stream));
  return sdk::kOk;
}

sdk::Error BackendBase::SdkWrite(sdk::StreamRef stream, std::uint64_t size, const void* data,
                                 std::uint64_t* outWritten) {
  const std::shared_ptr<RefObject> object = Find(stream);
  if (!object || object->kind != RefObject::Kind::kStream) return sdk::kErrInvalidHandle;
  // A null pointer is fine for an empty write.
  if (!data && size > 0) return sdk::kErrInvalidPointer;
  return object->file->Write(data, size, outWritten);
}

sdk::Error BackendBase::SdkGetLength(sdk::StreamRef stream, std::uint64_t* outLength) {
  const std::shared_ptr<RefObject> object = Find(stream);
  if (!object || object->kind != RefObject::Kind::kStream) return sdk::kErrInvalidHandle;
  if (!outLength) return sdk::kErrInvalidPointer;
  *outLength = object->file->Length();
  return sdk::kOk;
}

sdk::Error BackendBase::SdkGetSha256(sdk::StreamRef stream, char (*outHex)[65]) {
  const std::shared_ptr<RefObject> object = Find(stream);
  if (!object || object->kind != RefObject::Kind::kStream) return sdk::kErrInvalidHandle;
  if (!outHex) return sdk::kErrInvalidPointer;
  const std::string hex = object->file->Sha256Hex();
  // A SHA-256 in hex is 64 characters. Another length means there is no digest to give, and it
  // would make the copy of 65 bytes, the ending zero included, read the wrong amount.
  if (hex.size() != 64) return sdk::kErrInternal;
  std::memcpy(*outHex, hex.c_str(), 65);
  return sdk::kOk;
}

// Only streams carry progress. A null callback turns it off, and a change takes effect with the
// next SdkDownload into the stream.
sdk::Error BackendBase::SdkSetProgressCallback(sdk::BaseRef ref, sdk::ProgressCallback callback,
                                               sdk::ProgressOption option, void* context) {
  const std::shared_ptr<RefObject> object = Find(ref);
  if (!object || object->kind != RefObject::Kind::kStream) return sdk::kErrInvalidHandle;
  object->progress = callback;
  object->progressOption = option;
  object->progressContext = context;
  return sdk::kOk;
}

// ---- Handlers

sdk::Error BackendBase::SdkSetPropertyEventHandler(sdk::CameraRef camera, sdk::Event event,
                                                   sdk::PropertyEventHandler handler,
                                                   void* context) {
  sdk::Error code = sdk::kOk;
  const std::shared_ptr<CameraRecord> record = FindPresentCamera(camera, &code);
  // The code is read only when there is no record; otherwise the answer is SetProperty's own, such
  // as kErrInvalidParameter for an event of another kind. The two methods below work alike.
  return record ? record->handlers.SetProperty(event, handler, context) : code;
}

sdk::Error BackendBase::SdkSetObjectEventHandler(sdk::CameraRef camera, sdk::Event event,
                                                 sdk::ObjectEventHandler handler, void* context) {
  sdk::Error code = sdk::kOk;
  const std::shared_ptr<CameraRecord> record = FindPresentCamera(camera, &code);
  return record ? record->handlers.SetObject(event, handler, context) : code;
}

sdk::Error BackendBase::SdkSetCameraStateEventHandler(sdk::CameraRef camera, sdk::Event event,
                                                      sdk::StateEventHandler handler,
                                                      void* context) {
  sdk::Error code = sdk::kOk;
  const std::shared_ptr<CameraRecord> record = FindPresentCamera(camera, &code);
  return record ? record->handlers.SetState(event, handler, context) : code;
}

}  // namespace camera
