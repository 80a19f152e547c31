// Paginor Capture. Turns camera plug and unplug events into one device-change signal.
#include "camera/DeviceWatcher.h"

#include <libudev.h>

#include <QSocketNotifier>
#include <QTimer>
#include <cstring>

DeviceWatcher::DeviceWatcher(QObject* parent) : QObject(parent) {
  debounce_ = new QTimer(this);
  debounce_->setSingleShot(true);
  debounce_->setInterval(kDebounceMs);
  connect(debounce_, &QTimer::timeout, this, &DeviceWatcher::devicesChanged);
}

DeviceWatcher::~DeviceWatcher() { StopUdev(); }

bool DeviceWatcher::StartUdev() {
  if (monitor_) return true;
  udev_ = udev_new();
  if (!udev_) return false;
  monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
  if (!monitor_ ||
      udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device") < 0 ||
      udev_monitor_enable_receiving(monitor_) < 0 || udev_monitor_get_fd(monitor_) < 0) {
    StopUdev();
    return false;
  }
  notifier_ = new QSocketNotifier(udev_monitor_get_fd(monitor_), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &DeviceWatcher::OnUdevReadable);
  return true;
}

void DeviceWatcher::StopUdev() {
  delete notifier_;
  notifier_ = nullptr;
  if (monitor_) udev_monitor_unref(monitor_);
  monitor_ = nullptr;
  if (udev_) udev_unref(udev_);
  udev_ = nullptr;
  debounce_->stop();
}

// The monitor's socket is non-blocking: take every waiting event, so the notifier does not
// fire again for ones already seen.
void DeviceWatcher::OnUdevReadable() {
  while (udev_device* device = udev_monitor_receive_device(monitor_)) {
    const char* action = udev_device_get_action(device);
    if (action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0))
      debounce_->start();
    udev_device_unref(device);
  }
}
