// Paginor Capture. The main window's hidden music panel.
#include "app/MusicPanel.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QSlider>

#include "controls/XTargetButton.h"
#include "resources/Templates.h"

namespace music {

namespace {

// A step of a slider by its buttons: the button towards an end is greyed once the slider is there.
void Step(QSlider* slider, CXTargetButton* down, CXTargetButton* up, int step) {
  // The volume runs from 500 to 1500 and starts at 1000: five steps of -100 bring it to 500 and
  // grey its lower button, and the next step up enables that one again.
  const bool atEnd =
      step < 0 ? slider->value() <= slider->minimum() : slider->value() >= slider->maximum();
  // Dragging the slider does not touch the buttons, so a press can come when the end is already
  // reached.
  if (atEnd) return;
  // setValue() keeps to the range: a step down from 550 stops at 500, and the test below sees the
  // end.
  slider->setValue(slider->value() + step);
  if (step < 0) {
    up->setEnabled(true);
    if (slider->value() <= slider->minimum()) down->setEnabled(false);
  } else {
    down->setEnabled(true);
    if (slider->value() >= slider->maximum()) up->setEnabled(false);
  }
}

}  // namespace

void SetUpPanel(const dlg::BuiltDialog& c, QWidget* window) {
  using namespace res;
  c.Item<QCheckBox>(IDC_MUSIC)->setChecked(true);
  auto* speed = c.Item<QSlider>(IDC_SPEED);
  // The range goes before the value, here and for the volume: in a slider's default range of 0 to
  // 99 the value 1000 would be cut to 99.
  speed->setRange(0, 2000);
  speed->setValue(1000);
  auto* volume = c.Item<QSlider>(IDC_VOLUME);
  volume->setRange(500, 1500);
  volume->setValue(1000);

  QLineEdit* file = c.Item<QLineEdit>(IDC_MUSIC_FILE);
  QObject::connect(
      c.Item<CXTargetButton>(IDC_MUSIC_BROWSE), &QPushButton::clicked, window, [window, file] {
        const QString chosen = QFileDialog::getOpenFileName(
            window, QString(), QString(), QStringLiteral("MP3 Files (*.mp3);;WAV Files(*.wav)"));
        // A cancelled chooser returns an empty name, and the field keeps its text.
        if (!chosen.isEmpty()) file->setText(chosen);
      });
  // The panel's reference is used only while this function runs. The connected handlers copy the
  // three pointers, so they do not depend on it later.
  const auto steps = [&c, window](int sliderId, int downId, int upId) {
    QSlider* slider = c.Item<QSlider>(sliderId);
    CXTargetButton* down = c.Item<CXTargetButton>(downId);
    CXTargetButton* up = c.Item<CXTargetButton>(upId);
    QObject::connect(down, &QPushButton::clicked, window,
                     [slider, down, up] { Step(slider, down, up, -100); });
    QObject::connect(up, &QPushButton::clicked, window,
                     [slider, down, up] { Step(slider, down, up, +100); });
  };
  steps(IDC_VOLUME, IDC_VOLUME_DOWN, IDC_VOLUME_UP);
  steps(IDC_SPEED, IDC_SPEED_DOWN, IDC_SPEED_UP);
}

}  // namespace music
