// Paginor Capture. The camera settings window's property panel: exposure settings and battery
// level of the opened camera, and the operator's changes to five of them.
#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <algorithm>
#include <cstring>

#include "camera/PropertyTables.h"
#include "camera/SdkErrorText.h"
#include "controls/XTargetButton.h"
#include "settings/CamSetting.h"

namespace {

// A property value is a 32-bit integer; a camera that reports another size for it is not read
// past the value nor written from beyond it.
constexpr std::uint32_t kValueSize = sizeof(std::int32_t);

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A time value as the window shows it. The table names the fractions of a second by their
// denominators alone ("125"), as the cameras' mapping matches them; shown, they read "1/125",
// apart from the whole seconds ("30''"). A camera's own text is shown as the camera wrote it.
std::string TvShown(std::int32_t code) {
  const std::string text = settings::TvToText(code);
  if (!settings::IsCameraTextCode(code) && AllDigits(text)) return "1/" + text;
  return text;
}

// The code of a time value as shown: a fraction's row by its denominator, else as the table and
// the camera texts name it.
std::int32_t TvOfShown(std::string_view text) {
  if (text.starts_with("1/") && AllDigits(text.substr(2))) {
    const std::int32_t code = settings::TextToTv(text.substr(2));
    if (code != 0 && !settings::IsCameraTextCode(code)) return code;
  }
  return settings::TextToTv(text);
}

}  // namespace

// The five lists take typed text only as a whole entry's name: without the completer, the field
// holds exactly what was typed, never an entry completed from its first letters.
void CCamSetting::BindValueLists() {
  m_valueLists[kListTv] = {m_cboTv, sdk::kPropTv, "Time Value", TvOfShown};
  m_valueLists[kListAv] = {m_cboAv, sdk::kPropAv, "Aperture Value", settings::TextToAv};
  m_valueLists[kListIso] = {m_cboISO, sdk::kPropISOSpeed, "ISO", settings::TextToIso};
  m_valueLists[kListMeterMode] = {m_cboMeterMode, sdk::kPropMeteringMode, "Metering Mode",
                                  settings::TextToMeterMode};
  m_valueLists[kListExposure] = {m_cboExposure, sdk::kPropExposureCompensation,
                                 "Exposure Compensation", settings::TextToExposure};
  for (const ValueList& v : m_valueLists) {
    v.list->setCompleter(nullptr);
    v.list->installEventFilter(this);
    if (QLineEdit* edit = v.list->lineEdit()) edit->installEventFilter(this);
  }
}

const CCamSetting::ValueList* CCamSetting::ValueListOf(const QObject* object) const {
  for (const ValueList& v : m_valueLists) {
    if (object && (object == v.list || object == v.list->lineEdit())) return &v;
  }
  return nullptr;
}

// Enter in a list of camera values takes the typed text (or nothing) and goes no further: it
// never reaches the default button, so the window does not close on a value the operator did not
// choose, and a refusal stays in sight. An open drop-down handles its own keys.
bool CCamSetting::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (const ValueList* v = ValueListOf(watched)) {
        TakeTypedValue(*v);
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Reads the seven values, shows the battery and the AE mode, and fills the five lists with the
// values the camera allows, each selected at the camera's value; a value no table row names
// shows as the camera's own text. Answers the code of the first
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
      {m_cboTv, kTv, TvShown},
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
      // The code stays with its entry: two codes may share a text, or a code have none.
      l.list->insertItem(i, QString::fromStdString(l.codeToText(code)), code);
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

void CCamSetting::OnCbnSelchangeTv() { WriteChosenValue(m_valueLists[kListTv]); }

void CCamSetting::OnCbnSelchangeAv() { WriteChosenValue(m_valueLists[kListAv]); }

void CCamSetting::OnCbnSelchangeIso() { WriteChosenValue(m_valueLists[kListIso]); }

void CCamSetting::OnCbnSelchangeMeterMode() { WriteChosenValue(m_valueLists[kListMeterMode]); }

void CCamSetting::OnCbnSelchangeExposure() { WriteChosenValue(m_valueLists[kListExposure]); }

// Writes the code of the chosen entry's text; an entry that shows the camera's own text (a value
// no table row names, see settings::CodeForCameraText) writes its own code, as its text may
// also be a row's text for another value (a camera's "60" seconds, the table's 1/60). The panel
// shows the camera's value again when the camera reports the change. Nothing is written for an
// entry without text (a value nobody names: its text would read back as 0, a real setting the
// operator did not choose), nor when the camera gives no usable size for the value. Whenever the
// value was not written, the list shows the camera's value again at once, and a camera that refused
// it is named in the status line with its reason.
void CCamSetting::WriteChosenValue(const ValueList& v) {
  const int index = v.list->currentIndex();
  if (index < 0 || !m_camera) return;
  v.list->setCurrentIndex(index);
  const QString strValue = v.list->itemText(index);
  sdk::Error err = sdk::kOk;
  if (!strValue.isEmpty()) {
    const std::int32_t entryCode = v.list->itemData(index).toInt();
    const std::int32_t code =
        settings::IsCameraTextCode(entryCode) ? entryCode : v.textToCode(strValue.toStdString());
    sdk::DataType dataType = sdk::DataType::kUnknown;
    std::uint32_t dataSize = 0;
    err = m_sdk.SdkGetPropertySize(m_camera, v.property, 0, &dataType, &dataSize);
    if (err == sdk::kOk && dataSize > 0 && dataSize <= kValueSize) {
      err = m_sdk.SdkSetPropertyData(m_camera, v.property, 0, dataSize, &code);
      if (err == sdk::kOk) return;
    }
  }
  ShowCameraValue(v);
  if (err == sdk::kOk) return;
  // The status line holds one line: the error box's text with its line breaks closed up.
  const QString reason = CSdkErrorText().MessageFor(err).simplified();
  const QString camera = m_strCameraName.isEmpty() ? QStringLiteral("The camera") : m_strCameraName;
  m_stcStatus->setText(QStringLiteral("%1 refused %2 for %3: %4")
                           .arg(camera, strValue, QString::fromUtf8(v.name), reason));
}

// Text typed into a list is taken when the operator ends it, with Enter or by leaving the list:
// an entry's whole text (in any case) is written as if that entry had been chosen; any other
// text is refused, and the list shows the camera's value again. A list left as the window filled
// it takes nothing.
void CCamSetting::TakeTypedValue(const ValueList& v) {
  QLineEdit* edit = v.list->lineEdit();
  if (m_bEnded || !edit || !edit->isModified()) return;
  const QString typed = edit->text();
  const int index = v.list->findText(typed, Qt::MatchFixedString);
  if (index >= 0) {
    // The entry already shown needs no write: it is the camera's value, or the combo box chose
    // it as the field was left (the same rule as here) and that choice was written then.
    const bool shown = index == v.list->currentIndex();
    v.list->setCurrentIndex(index);
    edit->setText(v.list->itemText(index));  // the entry's own spelling, no longer typed
    if (!shown) WriteChosenValue(v);
    return;
  }
  ShowCameraValue(v);
  m_stcStatus->setText(
      QStringLiteral("\"%1\" is not in the %2 list").arg(typed, QString::fromUtf8(v.name)));
}

// Reads the list's value from the camera and selects its entry; no entry when the value cannot
// be read or the list does not hold it, so the list never shows a value the camera may not have.
void CCamSetting::ShowCameraValue(const ValueList& v) {
  int index = -1;
  sdk::DataType dataType = sdk::DataType::kUnknown;
  std::uint32_t dataSize = 0;
  std::int32_t value = 0;
  if (m_camera &&
      m_sdk.SdkGetPropertySize(m_camera, v.property, 0, &dataType, &dataSize) == sdk::kOk &&
      dataSize > 0 && dataSize <= kValueSize &&
      m_sdk.SdkGetPropertyData(m_camera, v.property, 0, dataSize, &value) == sdk::kOk) {
    index = v.list->findData(value);
  }
  v.list->setCurrentIndex(index);
  if (QLineEdit* edit = v.list->lineEdit()) {
    edit->setText(v.list->itemText(index));
    edit->setCursorPosition(0);
  }
}
