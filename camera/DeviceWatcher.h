// Paginor Capture. Turns camera plug and unplug events into one device-change signal.
#pragma once

#include <QObject>

class QSocketNotifier;
class QTimer;
struct udev;
struct udev_monitor;

// Emits devicesChanged() once per change of the connected cameras: at once for a simulated
// rig's plug and unplug, and for real cameras after USB devices were added or removed and the
// bus has been quiet for half a second (one camera's arrival comes as a burst of events).
// GUI thread only.
class DeviceWatcher : public QObject {
  Q_OBJECT

 public:
  explicit DeviceWatcher(QObject* parent = nullptr);
  ~DeviceWatcher() override;

  // Passes on another source's change signal as this watcher's (the simulated rig says itself
  // when its cameras are plugged and unplugged).
  template <typename Source>
  void Follow(const Source* source, void (Source::*changed)()) {
    connect(source, changed, this, &DeviceWatcher::devicesChanged);
  }

  // Starts watching udev for USB devices coming and going. Answers false (and watches
  // nothing) when udev cannot be used; the program then goes on without hot-plug.
  bool StartUdev();
  void StopUdev();
  bool WatchingUdev() const { return monitor_ != nullptr; }

  // How long the bus must stay quiet before a change is reported.
  static constexpr int kDebounceMs = 500;

 signals:
  void devicesChanged();

 private:
  void OnUdevReadable();

  struct udev* udev_ = nullptr;
  struct udev_monitor* monitor_ = nullptr;
  QSocketNotifier* notifier_ = nullptr;
  QTimer* debounce_ = nullptr;
};
