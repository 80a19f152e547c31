// Paginor Capture. One object per opened camera, holding its SDK reference.
#pragma once

#include <cstdint>
#include <vector>

#include "camera/Sdk.h"

class CObservable;

// Told about a camera model's transfer events.
class CObserver {
 public:
  virtual ~CObserver() = default;
  virtual void Update(CObservable* subject, std::uint32_t event, std::intptr_t argument) = 0;
};

// Transfer events a model reports to its observers.
enum : std::uint32_t {
  kNotifyProgress = 0x8001,  // argument: the percentage
  kNotifyTransferStarted = 0x8002,
  kNotifyTransferCompleted = 0x8003,
};

class CObservable {
 public:
  virtual ~CObservable() = default;
  // Observers are not owned; each must be detached before it is destroyed.
  void Attach(CObserver* observer);
  void Detach(CObserver* observer);
  // Calls Update on each observer in the order they were attached. The argument is passed by
  // value, so nothing needs freeing afterwards.
  void Notify(std::uint32_t event, std::intptr_t argument = 0);

 private:
  std::vector<CObserver*> m_observers;
};

class CCameraModel : public CObservable {
 public:
  // Takes over the camera reference, which the model releases when it goes.
  CCameraModel(sdk::ICameraSdk& sdk, sdk::CameraRef camera);
  ~CCameraModel() override;
  CCameraModel(const CCameraModel&) = delete;
  CCameraModel& operator=(const CCameraModel&) = delete;

  sdk::CameraRef GetCameraObject() const { return m_camera; }
  // True for a camera without controls to lock around configuration.
  virtual bool SkipsUiLock() const { return false; }

 private:
  sdk::ICameraSdk& m_sdk;
  sdk::CameraRef m_camera;
};

class CCameraModelNoUiLock : public CCameraModel {
 public:
  using CCameraModel::CCameraModel;
  bool SkipsUiLock() const override { return true; }
};
