// Paginor Capture. One object per opened camera, holding its SDK reference.
#pragma once

#include "camera/Sdk.h"

class CCameraModel {
 public:
  // Takes over the camera reference, which the model releases when it goes.
  CCameraModel(sdk::ICameraSdk& sdk, sdk::CameraRef camera);
  virtual ~CCameraModel();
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
