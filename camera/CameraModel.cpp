// Paginor Capture. One object per opened camera, holding its SDK reference.
#include "camera/CameraModel.h"

CCameraModel::CCameraModel(sdk::ICameraSdk& sdk, sdk::CameraRef camera)
    : m_sdk(sdk), m_camera(camera) {}

CCameraModel::~CCameraModel() {
  if (m_camera) m_sdk.SdkRelease(m_camera);
}
