// Paginor Capture. One object per opened camera, holding its SDK reference.
#include "camera/CameraModel.h"

#include <algorithm>

void CObservable::Attach(CObserver* observer) { m_observers.push_back(observer); }

void CObservable::Detach(CObserver* observer) { std::erase(m_observers, observer); }

void CObservable::Notify(std::uint32_t event, std::intptr_t argument) {
  // A copy, so that an observer may detach itself while being told.
  const std::vector<CObserver*> observers = m_observers;
  for (CObserver* observer : observers) observer->Update(this, event, argument);
}

CCameraModel::CCameraModel(sdk::ICameraSdk& sdk, sdk::CameraRef camera)
    : m_sdk(sdk), m_camera(camera) {}

CCameraModel::~CCameraModel() {
  if (m_camera) m_sdk.SdkRelease(m_camera);
}
