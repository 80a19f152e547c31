// Paginor Capture. The camera settings window's property panel: exposure settings and battery
// level of the opened camera, and the operator's changes to five of them.
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <algorithm>
#include <cstring>

#include "camera/PropertyTables.h"
#include "controls/XTargetButton.h"
#include "settings/CamSetting.h"

namespace {

// A property value is a 32-bit integer; a camera that reports another size for it is not read
// past the value nor written from beyond it.
constexpr std::uint32_t kValueSize = sizeof(std::int32_t);

}  // namespace

// Reads the seven values, shows the battery and the AE mode, and fills the five lists with the
// values the camera allows, each selected at the camera's value. Answers the code of the first
// failing query (the status then reads "Waiting..." and Take Picture stays disabled), 0 after a
// complete fill.
//
// Where the camera's answers are out of shape, the panel keeps what it showed:
//  - a value whose read fails, or whose size is 0 or over 4 bytes, is not shown: its list (or the
//    mode or battery) stays as it was;
//  - an allowed-value count above the 128 codes of the record is taken as 128;
//  - a list whose allowed codes do not hold the camera's value is left without a selection.
sdk::Error CCamSetting::UpdatePropertyPanel(sdk::CameraRef camera) {
  // Disabling the focused button would move the focus on; a complete fill gives it back, so a
  // camera's change report does not take the operator's place away.
  const bool hadFocus = focusWidget() == m_btnTakePicture;
  m_btnTakePicture->setEnabled(false);
  m_stcStatus->setText(QStringLiteral("Setting..."));

  enum { kAE, kTv, kAv, kISO, kMeterMode, kExposure, kBattery, kValues };
  static constexpr sdk::PropertyId kIds[kValues] = {
      sdk::kPropAEMode,      sdk::kPropTv,           sdk::kPropAv,
      sdk::kPropISOSpeed,    sdk::kPropMeteringMode, sdk::kPropExposureCompensation,
      sdk::kPropBatteryLevel};
  std::int32_t values[kValues] = {};
  bool read[kValues] = {};

  const auto fail = [this](sdk::Error code) {
    m_stcStatus->setText(QStringLiteral("Waiting..."));
    return code;
  };

  for (int i = 0; i < kValues; ++i) {
    sdk::DataType dataType = sdk::DataType::kUnknown;
    std::uint32_t dataSize = 0;
    const sdk::Error err = m_sdk.SdkGetPropertySize(camera, kIds[i], 0, &dataType, &dataSize);
    if (err != sdk::kOk) return fail(err);
    if (dataSize == 0 || dataSize > kValueSize) continue;
    std::int32_t value = 0;
    read[i] = m_sdk.SdkGetPropertyData(camera, kIds[i], 0, dataSize, &value) == sdk::kOk;
    values[i] = value;
  }

  if (read[kBattery]) {
    const std::int32_t bat = values[kBattery];
    if (bat > 100) {
      m_prgBattery->setValue(100);
      m_stcBattery->setText(QStringLiteral("AC"));
    } else {
      // The bar runs from 0 to 100; a level below shows an empty bar.
      m_prgBattery->setValue(std::max(bat, 0));
      m_stcBattery->setText(QString::asprintf("%d%%", bat));
    }
  }
  if (read[kAE]) m_stcMode->setText(QString::fromStdString(settings::AEModeToText(values[kAE])));

  const struct {
    QComboBox* list;
    int value;
    std::string (*codeToText)(std::int32_t);
  } lists[] = {
      {m_cboTv, kTv, settings::TvToText},
      {m_cboAv, kAv, settings::AvToText},
      {m_cboISO, kISO, settings::IsoToText},
      {m_cboMeterMode, kMeterMode, settings::MeterModeToText},
      {m_cboExposure, kExposure, settings::ExposureToText},
  };
  const sdk::CameraRef descCamera = m_pCameraModel ? m_pCameraModel->GetCameraObject() : camera;
  sdk::PropertyDesc propertyDesc;
  std::memset(&propertyDesc, 0, sizeof propertyDesc);
  for (const auto& l : lists) {
    if (!read[l.value]) continue;
    const sdk::Error err = m_sdk.SdkGetPropertyDesc(descCamera, kIds[l.value], &propertyDesc);
    if (err != sdk::kOk) return fail(err);
    l.list->clear();
    const int count = std::min<std::int32_t>(propertyDesc.numElements, 128);
    if (count < 1) {
      l.list->setEnabled(false);
      continue;
    }
    l.list->setEnabled(true);
    int selected = -1;
    for (int i = 0; i < count; ++i) {
      const std::int32_t code = propertyDesc.propDesc[i];
      l.list->insertItem(i, QString::fromStdString(l.codeToText(code)));
      if (code == values[l.value] && selected < 0) selected = i;
    }
    l.list->setCurrentIndex(selected);
    // A text wider than the field shows its beginning; the drop-down shows every text whole.
    if (QLineEdit* edit = l.list->lineEdit()) edit->setCursorPosition(0);
    l.list->view()->setMinimumWidth(l.list->view()->sizeHintForColumn(0) +
                                    l.list->view()->verticalScrollBar()->sizeHint().width());
  }

  m_stcStatus->setText(QStringLiteral("Ready..."));
  m_btnTakePicture->setEnabled(true);
  if (hadFocus) m_btnTakePicture->setFocus();
  return sdk::kOk;
}

void CCamSetting::OnCbnSelchangeTv() {
  WriteChosenValue(m_cboTv, sdk::kPropTv, settings::TextToTv);
}

void CCamSetting::OnCbnSelchangeAv() {
  WriteChosenValue(m_cboAv, sdk::kPropAv, settings::TextToAv);
}

void CCamSetting::OnCbnSelchangeIso() {
  WriteChosenValue(m_cboISO, sdk::kPropISOSpeed, settings::TextToIso);
}

void CCamSetting::OnCbnSelchangeMeterMode() {
  WriteChosenValue(m_cboMeterMode, sdk::kPropMeteringMode, settings::TextToMeterMode);
}

void CCamSetting::OnCbnSelchangeExposure() {
  WriteChosenValue(m_cboExposure, sdk::kPropExposureCompensation, settings::TextToExposure);
}

// Writes the code of the chosen entry's text. The panel shows the camera's value again when the
// camera reports the change. Nothing is written for an entry without text (a value no table row
// names: its text would read back as 0, a real setting the operator did not choose), nor when
// the camera gives no usable size for the value.
void CCamSetting::WriteChosenValue(QComboBox* list, sdk::PropertyId property,
                                   std::int32_t (*textToCode)(std::string_view)) {
  const int index = list->currentIndex();
  if (index < 0 || !m_camera) return;
  list->setCurrentIndex(index);
  const QString strValue = list->itemText(index);
  if (strValue.isEmpty()) return;
  const std::int32_t code = textToCode(strValue.toStdString());
  sdk::DataType dataType = sdk::DataType::kUnknown;
  std::uint32_t dataSize = 0;
  if (m_sdk.SdkGetPropertySize(m_camera, property, 0, &dataType, &dataSize) != sdk::kOk) return;
  if (dataSize == 0 || dataSize > kValueSize) return;
  m_sdk.SdkSetPropertyData(m_camera, property, 0, dataSize, &code);
}
