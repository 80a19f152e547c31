// Paginor Capture. Windows described as template tables, and the builder that makes them.
#include "ui/DialogTemplate.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <algorithm>
#include <stdexcept>
#include <string>

namespace dlg {

// Build turns a template table into live child widgets of a dialog. It first has RequireFactories
// confirm that the kinds BuilderMakes refuses have a factory, then walks the controls in template
// order: CreateOwn or the registered factory makes the widget, and Build sizes, names, shows or
// hides it and links it into the tab order. Pixel places come from DesignUnits, not from the
// measured font, while DialogFont picks the font the controls inherit. The widgets belong to the
// dialog; BuiltDialog keeps plain pointers to them. KindName only words the exceptions.
const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kPushButton:
      return "push button";
    case Kind::kTargetButton:
      return "target button";
    case Kind::kCheckBox:
      return "check box";
    case Kind::kEdit:
      return "edit";
    case Kind::kLabel:
      return "label";
    case Kind::kGroupBox:
      return "group box";
    case Kind::kListBox:
      return "list box";
    case Kind::kDropDownList:
      return "drop-down list";
    case Kind::kDropDownCombo:
      return "drop-down combo";
    case Kind::kProgressBar:
      return "progress bar";
    case Kind::kTrackbar:
      return "trackbar";
    case Kind::kImageView:
      return "image view";
    case Kind::kIcon:
      return "icon";
    case Kind::kPicture:
      return "picture";
  }
  return "unknown kind";
}

// A kind not listed here counts as the builder's own. A new enumerator therefore needs either a
// case here or one in CreateOwn; with neither, CreateOwn returns null and Build throws.
bool BuilderMakes(Kind kind) {
  switch (kind) {
    case Kind::kTargetButton:
    case Kind::kImageView:
    case Kind::kIcon:
    case Kind::kPicture:
      return false;
    default:
      return true;
  }
}

void Factories::Register(Kind kind, Factory factory) { m_byKind[kind] = std::move(factory); }

// An empty function counts as no factory, so RequireFactories reports it before the build instead
// of the call failing halfway through.
const Factory* Factories::Find(Kind kind) const {
  const auto it = m_byKind.find(kind);
  return it == m_byKind.end() || !it->second ? nullptr : &it->second;
}

DialogUnits UnitsOf(const QFont& font) {
  // The average width of the 52 Latin letters, rounded, as the dialog manager reckons it.
  const QFontMetrics fm(font);
  const int width =
      fm.horizontalAdvance(QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
  // Dividing by 26 gives twice the average, and adding 1 before halving rounds it: a width of 340
  // gives 13, then 14 / 2 = 7, where 340 / 52 is about 6.5.
  return DialogUnits{(width / 26 + 1) / 2, fm.height()};
}

DialogUnits DesignUnits(qreal dpi) {
  // At 96 dpi this is 6 by 13; at 144 dpi it is 9 by 20, the height rounded up from 19.5.
  return DialogUnits{qRound(6 * dpi / 96), qRound(13 * dpi / 96)};
}

QFont DialogFont() {
  QFont font = QApplication::font();
  font.setPointSize(8);
  // A desktop font much wider than the one the windows were drawn for would not fit its
  // captions into their places: it is taken in its condensed cut, which keeps its height.
  const QFontMetrics fm(font);
  // Both sides are whole pixels at the same dpi, so at 96 dpi an average of 7 condenses the font
  // and 6 leaves it alone.
  if (UnitsOf(font).avgCharWidth > DesignUnits(fm.fontDpi()).avgCharWidth) {
    font.setStretch(QFont::Condensed);
  }
  return font;
}

QWidget* BuiltDialog::Item(int id) const {
  const auto it = m_byId.find(id);
  return it == m_byId.end() ? nullptr : it->second;
}

namespace {

Qt::Alignment TextAlignment(std::uint32_t style) {
  // Centring wins when a style carries both kCentre and kRight.
  if (style & kCentre) return Qt::AlignHCenter | Qt::AlignTop;
  if (style & kRight) return Qt::AlignRight | Qt::AlignTop;
  return Qt::AlignLeft | Qt::AlignTop;
}

// A control of one of the builder's own kinds.
QWidget* CreateOwn(const ControlTemplate& c, QWidget* parent) {
  const QString text = QString::fromUtf8(c.text ? c.text : "");
  switch (c.kind) {
    case Kind::kPushButton: {
      auto* button = new QPushButton(text, parent);
      // Inside a dialog a push button is auto-default unless told otherwise, and would take over
      // Enter when focused. With that off, Enter goes to the button marked kDefault.
      button->setAutoDefault(false);
      button->setDefault(c.style & kDefault);
      return button;
    }
    case Kind::kCheckBox:
      return new QCheckBox(text, parent);
    case Kind::kEdit: {
      auto* edit = new QLineEdit(text, parent);
      if (c.style & kRight) edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      return edit;
    }
    case Kind::kLabel: {
      auto* label = new QLabel(text, parent);
      label->setAlignment(TextAlignment(c.style));
      // Each later test replaces the frame set before it, so with several bits kBorder wins over
      // kStaticEdge, and kStaticEdge over kSunken.
      if (c.style & kSunken) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      if (c.style & kStaticEdge) label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
      if (c.style & kBorder) label->setFrameStyle(QFrame::Box | QFrame::Plain);
      if (c.style & (kSunken | kStaticEdge | kBorder))
        label->setAlignment(TextAlignment(c.style) | Qt::AlignVCenter);
      return label;
    }
    case Kind::kGroupBox:
      return new QGroupBox(text, parent);
    case Kind::kListBox:
      return new QListWidget(parent);
    case Kind::kDropDownList:
    case Kind::kDropDownCombo: {
      auto* combo = new QComboBox(parent);
      combo->setEditable(c.kind == Kind::kDropDownCombo);
      // Without this, Enter in the edit field would add the typed text to the list as a new row.
      combo->setInsertPolicy(QComboBox::NoInsert);
      return combo;
    }
    case Kind::kProgressBar: {
      auto* bar = new QProgressBar(parent);
      bar->setRange(0, 100);
      bar->setValue(0);
      bar->setTextVisible(false);
      return bar;
    }
    case Kind::kTrackbar: {
      auto* slider = new QSlider(Qt::Horizontal, parent);
      slider->setTickPosition(QSlider::NoTicks);
      return slider;
    }
    case Kind::kTargetButton:
    case Kind::kImageView:
    case Kind::kIcon:
    case Kind::kPicture:
      break;  // made by their factories
  }
  return nullptr;
}

// Every control of the template of a kind the builder leaves to others has its factory.
void RequireFactories(const DialogTemplate& tmpl, const Factories& factories) {
  for (const ControlTemplate& c : tmpl.controls) {
    if (BuilderMakes(c.kind) || factories.Find(c.kind)) continue;
    throw std::logic_error("dialog " + std::to_string(tmpl.id) +
                           ": no factory is registered for the " + KindName(c.kind) +
                           " of control " + std::to_string(c.id));
  }
}

}  // namespace

BuiltDialog Build(QWidget* dialog, const DialogTemplate& tmpl, const Factories& factories) {
  // This runs before the dialog is touched, so a missing factory leaves its font, caption and size
  // as they were.
  RequireFactories(tmpl, factories);
  BuiltDialog built;
  // The font is set before any control exists, because the units below take its dpi and the size
  // hints in the loop are measured with it.
  dialog->setFont(DialogFont());
  built.m_units = DesignUnits(QFontMetrics(dialog->font()).fontDpi());
  dialog->setWindowTitle(QString::fromUtf8(tmpl.caption));
  dialog->resize(built.m_units.X(tmpl.cx), built.m_units.Y(tmpl.cy));

  QWidget* previousFocusable = nullptr;
  std::vector<QWidget*> groups;
  for (const ControlTemplate& c : tmpl.controls) {
    // Find is dereferenced unchecked here; RequireFactories has already proved that it is not null
    // for this template.
    QWidget* w = BuilderMakes(c.kind) ? CreateOwn(c, dialog) : (*factories.Find(c.kind))(c, dialog);
    // A null widget stops the build partway: the controls made so far stay children of the dialog,
    // and the caller gets no BuiltDialog.
    if (!w) {
      throw std::logic_error("dialog " + std::to_string(tmpl.id) + ": the factory of the " +
                             KindName(c.kind) + " of control " + std::to_string(c.id) +
                             " made no widget");
    }
    // The four values are truncated separately. At 6 by 13, x = 7 and cx = 7 each give 42 / 4 =
    // 10, so the control ends at 20, while a neighbour at x = 14 starts at 21.
    QRect rect = built.m_units.ToPixels(c.x, c.y, c.cx, c.cy);
    // A combo's template height includes its drop-down list; the closed box has its own height.
    if (c.kind == Kind::kDropDownList || c.kind == Kind::kDropDownCombo) {
      rect.setHeight(w->sizeHint().height());
    }
    // A caption a little wider in this font than the template allows for is shown whole
    // rather than cut (plain left-aligned labels and check boxes only).
    const bool plainLabel =
        c.kind == Kind::kLabel && !(c.style & (kCentre | kRight | kSunken | kStaticEdge | kBorder));
    if (plainLabel || c.kind == Kind::kCheckBox) {
      // The width only grows, never shrinks, and nothing to the right is moved, so a template
      // needs spare room after a long caption.
      rect.setWidth(std::max(rect.width(), w->sizeHint().width()));
    }
    w->setGeometry(rect);
    // Hiding must be explicit: a child that was never hidden appears together with its dialog.
    w->setVisible(c.shown);
    // Controls with a negative id get no name and no map entry, so many can share -1; they are
    // reached through Controls() alone. If an id of 0 or more repeats, Item returns the later
    // control.
    if (c.id >= 0) {
      w->setObjectName(QStringLiteral("id%1").arg(c.id));
      built.m_byId[c.id] = w;
    }
    built.m_controls.push_back(w);
    if (c.kind == Kind::kGroupBox) groups.push_back(w);
    // Widgets that refuse Tab focus are passed over and the rest are chained in pairs: edit,
    // label, button links the edit straight to the button.
    if (w->focusPolicy() & Qt::TabFocus) {
      if (previousFocusable) QWidget::setTabOrder(previousFocusable, w);
      previousFocusable = w;
    }
  }
  // Later siblings are stacked on top, so a group box listed after its contents would cover them
  // and take their clicks. Lowering waits until all controls exist; among several group boxes the
  // last one listed ends up lowest.
  for (QWidget* group : groups) group->lower();
  return built;
}

}  // namespace dlg
