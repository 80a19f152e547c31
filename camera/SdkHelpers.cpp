// Paginor Capture. Small pieces every user of the camera layer needs the same way.
#include "camera/SdkHelpers.h"

#include <algorithm>
#include <cstdint>

namespace camera {

// Finds cameras through the SDK's list, derives names and identities from their device
// information, opens one for use and copies its pictures to disk. Each function gets the SDK from
// its caller and keeps nothing between calls; ScopedRef gives references back on early returns.
// OpenCamera joins the parts: it looks the camera up by index or identity, hands the reference to
// a model, then registers handlers, opens the session and sets where pictures go. ListCameras
// builds on ForEachCamera and names the cameras only after the walk, because a name depends on the
// others in the list.
sdk::Error CameraAt(sdk::ICameraSdk& sdk, int index, ScopedRef& camera, sdk::DeviceInfo* info) {
  {
    ScopedRef list(sdk);
    std::uint32_t count = 0;
    sdk::Error e = sdk.SdkGetCameraList(&list);
    if (e == sdk::kOk) e = sdk.SdkGetChildCount(list.get(), &count);
    if (e == sdk::kOk) e = sdk.SdkGetChildAtIndex(list.get(), index, &camera);
    if (e != sdk::kOk) return e;
  }
  const sdk::Error e = sdk.SdkGetDeviceInfo(camera.get(), info);
  if (e != sdk::kOk) return e;
  return camera.get() ? sdk::kOk : sdk::kErrDeviceNotFound;
}

QString NameOf(const sdk::DeviceInfo& info) {
  // The length is capped at the array's size, so a description that fills all 256 bytes without a
  // terminating zero is not read past its end.
  return QString::fromUtf8(info.szDeviceDescription,
                           static_cast<qsizetype>(qstrnlen(info.szDeviceDescription,
                                                           sizeof info.szDeviceDescription)));
}

namespace {

// The size must be that of the whole array; the text ends at the first zero or at that size,
// whichever comes first.
QString Text(const char* field, std::size_t size) {
  return QString::fromUtf8(field, static_cast<qsizetype>(qstrnlen(field, size)));
}

}  // namespace

QString IdentityOf(const sdk::DeviceInfo& info) {
  const QString serial = SerialOf(info);
  // Both values go into one arg call, so a "%2" inside a model name is not taken for a
  // placeholder. Model "A" with serial "123" gives "A #123"; without a serial, port "p1" gives
  // "port:p1".
  if (!serial.isEmpty()) return QStringLiteral("%1 #%2").arg(NameOf(info), serial);
  const QString port = Text(info.szPortName, sizeof info.szPortName);
  return port.isEmpty() ? NameOf(info) : QStringLiteral("port:") + port;
}

// Relies on the prefix that IdentityOf writes; the two must change together. An identity that fell
// back to the description answers false.
bool KnownByPort(const QString& identity) { return identity.startsWith(QStringLiteral("port:")); }

QString SerialOf(const sdk::DeviceInfo& info) {
  return Text(info.szSerialNumber, sizeof info.szSerialNumber);
}

// The result has one name per camera in the same order; ListCameras matches them by index.
std::vector<QString> DistinctNames(const std::vector<NameParts>& cameras) {
  std::vector<QString> names;
  for (const NameParts& c : cameras) names.push_back(c.owner.isEmpty() ? c.model : c.owner);
  // Comparisons use this untouched copy. Were names compared while being rewritten, the first of
  // two cameras called "Studio" would get its digits and the second would no longer find a
  // namesake.
  const std::vector<QString> bases = names;
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    // Includes camera i itself, so a single entry means the name is already unique.
    std::vector<std::size_t> alike;
    for (std::size_t j = 0; j < cameras.size(); ++j)
      if (bases[j] == bases[i]) alike.push_back(j);
    if (alike.size() < 2) continue;
    const QString& serial = cameras[i].serial;
    // With neither serial number nor port there is nothing to add, and the name stays as it is.
    if (serial.isEmpty()) {
      if (!cameras[i].port.isEmpty())
        names[i] = QStringLiteral("%1 (%2)").arg(bases[i], cameras[i].port);
      continue;
    }
    // The shortest tail of at least four characters that no other camera alike shares.
    qsizetype digits = std::min<qsizetype>(4, serial.size());
    // Serials 10021234 and 10031234 share "1234", so the tail grows to five and the names end in
    // 21234 and 31234. The loop stops at the full serial, so equal serials still give equal names.
    for (; digits < serial.size(); ++digits) {
      const QString tail = serial.right(digits);
      // A serial shorter than the tail is compared whole, since right() then returns all of it.
      const bool shared = std::any_of(alike.begin(), alike.end(), [&](std::size_t j) {
        return j != i && cameras[j].serial.right(digits) == tail;
      });
      if (!shared) break;
    }
    names[i] = QStringLiteral("%1 %2").arg(bases[i], serial.right(digits));
  }
  return names;
}

sdk::Error ForEachCamera(sdk::ICameraSdk& sdk, std::uint32_t* count,
                         const std::function<sdk::Error(int index, sdk::CameraRef camera)>& each) {
  *count = 0;
  ScopedRef list(sdk);
  sdk::Error e = sdk.SdkGetCameraList(&list);
  if (e == sdk::kOk) e = sdk.SdkGetChildCount(list.get(), count);
  if (e != sdk::kOk) {
    *count = 0;
    return e;
  }
  for (std::uint32_t i = 0; i < *count; ++i) {
    // A fresh holder for each step, so the reference is given back before the next camera is
    // fetched; a callback that needs it longer must retain it.
    ScopedRef camera(sdk);
    e = sdk.SdkGetChildAtIndex(list.get(), static_cast<std::int32_t>(i), &camera);
    if (e == sdk::kOk) e = each(static_cast<int>(i), camera.get());
    // A failure from the callback ends the walk too. *count keeps the full length, so it can
    // exceed the number of cameras visited.
    if (e != sdk::kOk) return e;
  }
  return sdk::kOk;
}

sdk::Error CameraWithIdentity(sdk::ICameraSdk& sdk, const QString& identity, ScopedRef& camera,
                              sdk::DeviceInfo* info) {
  ScopedRef list(sdk);
  std::uint32_t count = 0;
  sdk::Error e = sdk.SdkGetCameraList(&list);
  if (e == sdk::kOk) e = sdk.SdkGetChildCount(list.get(), &count);
  // The first failing call ends the search, even if a later camera would have matched.
  for (std::uint32_t i = 0; e == sdk::kOk && i < count; ++i) {
    ScopedRef listed(sdk);
    e = sdk.SdkGetChildAtIndex(list.get(), static_cast<std::int32_t>(i), &listed);
    if (e == sdk::kOk) e = sdk.SdkGetDeviceInfo(listed.get(), info);
    // On a match the reference moves to the caller's holder, which must be empty on entry because
    // its old value is overwritten, not released. *info is written for each camera examined, so it
    // describes the wanted one only on success.
    if (e == sdk::kOk && listed.get() && IdentityOf(*info) == identity) {
      *(&camera) = listed.release();
      return sdk::kOk;
    }
  }
  return e == sdk::kOk ? sdk::kErrDeviceNotFound : e;
}

sdk::Error ListCameras(sdk::ICameraSdk& sdk, std::vector<ListedCamera>* cameras,
                       std::uint32_t* count) {
  cameras->clear();
  const sdk::Error err = ForEachCamera(sdk, count, [&](int, sdk::CameraRef camera) -> sdk::Error {
    sdk::DeviceInfo info{};
    const sdk::Error e = sdk.SdkGetDeviceInfo(camera, &info);
    if (e != sdk::kOk) return e;
    ListedCamera c;
    c.id = IdentityOf(info);
    c.model = NameOf(info);
    c.serial = SerialOf(info);
    // An owner name made of spaces becomes empty here, and DistinctNames then uses the model.
    c.owner = Text(info.szOwnerName, sizeof info.szOwnerName).trimmed();
    c.port = Text(info.szPortName, sizeof info.szPortName);
    c.openError = info.openError;
    cameras->push_back(std::move(c));
    return sdk::kOk;
  });
  // Runs after a failed walk as well, so the cameras read before the failure also have names.
  std::vector<NameParts> parts;
  for (const ListedCamera& c : *cameras) parts.push_back({c.model, c.serial, c.owner, c.port});
  const std::vector<QString> names = DistinctNames(parts);
  for (std::size_t i = 0; i < cameras->size(); ++i) (*cameras)[i].name = names[i];
  return err;
}

Opened OpenCamera(sdk::ICameraSdk& sdk, int index, const Handlers& handlers,
                  const OpenOptions& options, std::unique_ptr<CCameraModel>* model) {
  Opened opened;
  // The lambda lets any step return early while the fields of opened filled so far still reach the
  // caller.
  opened.error = [&]() -> sdk::Error {
    ScopedRef camera(sdk);
    sdk::DeviceInfo info{};
    sdk::Error e = index >= 0 ? CameraAt(sdk, index, camera, &info)
                              : CameraWithIdentity(sdk, options.expectedId, camera, &info);
    if (e != sdk::kOk) return e;
    // Filled before the identity check, so on a mismatch the caller learns which camera was found
    // instead.
    opened.id = IdentityOf(info);
    opened.name = NameOf(info);
    opened.serial = SerialOf(info);
    // The camera meant is gone, and another took its place in the list.
    if (!options.expectedId.isEmpty() && opened.id != options.expectedId)
      return sdk::kErrDeviceNotFound;

    // Either model takes over the reference, leaving the holder empty; cam below is borrowed from
    // the model.
    if (info.deviceSubType == 0) {
      *model = std::make_unique<CCameraModelNoUiLock>(sdk, camera.release());
    } else {
      *model = std::make_unique<CCameraModel>(sdk, camera.release());
    }
    const sdk::CameraRef cam = (*model)->GetCameraObject();
    ListedCamera listed;
    listed.id = opened.id;
    listed.name = opened.name;
    listed.serial = opened.serial;
    // The name here is the plain description, not one made distinct from other cameras, and owner
    // stays empty.
    listed.model = opened.name;
    listed.port = Text(info.szPortName, sizeof info.szPortName);
    void* const context = handlers.contextFor ? handlers.contextFor(listed) : nullptr;
    // Handlers are registered before the session opens, so events from opening it, or from the
    // save-to change below, already have a receiver.
    e = sdk.SdkSetPropertyEventHandler(cam, sdk::kPropertyEventAll, handlers.property, context);
    if (e == sdk::kOk)
      e = sdk.SdkSetObjectEventHandler(cam, sdk::kObjectEventAll, handlers.object, context);
    if (e == sdk::kOk)
      e = sdk.SdkSetCameraStateEventHandler(cam, sdk::kStateEventAll, handlers.state, context);
    if (e != sdk::kOk) return e;

    e = sdk.SdkOpenSession(cam);
    if (e != sdk::kOk) return e;
    // Set at once, so that when a later step fails the caller still knows there is a session to
    // close.
    opened.sessionOpen = true;

    const bool lock = options.lockControls && !(*model)->SkipsUiLock();
    if (lock) {
      e = sdk.SdkSendStatusCommand(cam, sdk::kCameraStatusUiLock, 0);
      if (e != sdk::kOk) return e;
    }
    const std::uint32_t saveTo = sdk::kSaveToHost;
    e = sdk.SdkSetPropertyData(cam, sdk::kPropSaveTo, 0, sizeof saveTo, &saveTo);
    if (e != sdk::kOk) return e;
    if (lock) e = sdk.SdkSendStatusCommand(cam, sdk::kCameraStatusUiUnlock, 0);
    return e;
  }();
  return opened;
}

// Results are ignored so that one failing removal does not keep the other two from being tried.
void ReleaseHandlers(sdk::ICameraSdk& sdk, sdk::CameraRef camera) {
  sdk.SdkSetPropertyEventHandler(camera, sdk::kPropertyEventAll, nullptr, nullptr);
  sdk.SdkSetObjectEventHandler(camera, sdk::kObjectEventAll, nullptr, nullptr);
  sdk.SdkSetCameraStateEventHandler(camera, sdk::kStateEventAll, nullptr, nullptr);
}

void ReleaseHandlersOfAllCameras(sdk::ICameraSdk& sdk) {
  std::uint32_t count = 0;
  // Answers success for every camera, so a failed removal on one does not end the walk.
  ForEachCamera(sdk, &count, [&](int, sdk::CameraRef camera) {
    ReleaseHandlers(sdk, camera);
    return sdk::kOk;
  });
}

sdk::Error DownloadToFile(sdk::ICameraSdk& sdk, sdk::DirectoryItemRef item, const char* path,
                          sdk::ProgressCallback progress, void* context) {
  sdk::StreamRef stream = nullptr;
  sdk::DirectoryItemInfo info{};
  sdk::Error err = sdk.SdkGetDirectoryItemInfo(item, &info);
  if (err == sdk::kOk) {
    err = sdk.SdkCreateFileStream(path, sdk::FileCreateDisposition::kCreateAlways,
                                  sdk::Access::kReadWrite, &stream);
  }
  if (err == sdk::kOk) {
    // Set before the download starts, because the callback is called from inside SdkDownload;
    // context must stay valid until that call returns.
    err = sdk.SdkSetProgressCallback(stream, progress, sdk::ProgressOption::kPeriodically, context);
  }
  if (err == sdk::kOk) err = sdk.SdkDownload(item, info.size, stream);
  // Must come before the release below: a stream released without completion discards its
  // temporary file and the target is not replaced.
  if (err == sdk::kOk) err = sdk.SdkDownloadComplete(item);
  if (stream) {
    const sdk::Error released = sdk.SdkRelease(stream);
    // A failed release is reported only when nothing failed earlier, so the first cause is not
    // hidden.
    if (err == sdk::kOk) err = released;
  }
  return err;
}

}  // namespace camera
