// Paginor Capture. Windows described as template tables, and the builder that makes them.
#pragma once

#include <QFont>
#include <QRect>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

class QWidget;

namespace dlg {

// The kinds of control a template holds. The builder makes the plain widgets itself; the target
// button, the viewer and the resource pictures belong to the layers that own them, and come from
// the factories a window registers (see Factories).
enum class Kind {
  kPushButton,    // a plain push button
  kTargetButton,  // the program's own button (controls/)
  kCheckBox,
  kEdit,
  kLabel,
  kGroupBox,
  kListBox,
  kDropDownList,   // a combo box without typing
  kDropDownCombo,  // a combo box with an edit field
  kProgressBar,
  kTrackbar,
  kImageView,  // the picture viewer (display/)
  kIcon,       // an icon resource, centred (resources/)
  kPicture,    // a bitmap resource (resources/)
};

// What a kind is called in the builder's complaints.
const char* KindName(Kind kind);

// Style bits of a control, as far as the program uses them.
enum Style : std::uint32_t {
  kNone = 0,
  kDefault = 1u << 0,     // the default push button
  kCentre = 1u << 1,      // text centred
  kRight = 1u << 2,       // text right-aligned
  kSunken = 1u << 3,      // sunken frame
  kStaticEdge = 1u << 4,  // thin sunken edge
  kBorder = 1u << 5,
  kSorted = 1u << 6,  // kept for the record: rows are always inserted at their index
  kNotify = 1u << 7,
  kVScroll = 1u << 8,
  kAutoHScroll = 1u << 9,
  kSmooth = 1u << 10,
  kNoTicks = 1u << 11,
  kTabStop = 1u << 12,
  kNoIntegralHeight = 1u << 13,
  kTransparent = 1u << 14,
};

struct ControlTemplate {
  int id;  // -1 for a control the program never addresses
  Kind kind;
  const char* text;
  int x, y, cx, cy;  // dialog units
  std::uint32_t style;
  bool shown;
};

struct DialogTemplate {
  int id;
  const char* caption;
  int cx, cy;  // dialog units
  std::span<const ControlTemplate> controls;
};

// Dialog units of a font: x px = x * avgCharWidth / 4, y px = y * fontHeight / 8.
struct DialogUnits {
  int avgCharWidth;
  int fontHeight;
  int X(int du) const { return du * avgCharWidth / 4; }
  int Y(int du) const { return du * fontHeight / 8; }
  QRect ToPixels(int x, int y, int cx, int cy) const { return QRect(X(x), Y(y), X(cx), Y(cy)); }
};
// The base units of a font, measured as the dialog manager measures them.
DialogUnits UnitsOf(const QFont& font);

// The base units the windows were drawn for (6 by 13 pixels at 96 dpi), at a screen's dpi.
// Templates are laid out with these rather than with the font's own, so that the fixed pixel
// layouts of the windows meet their templates whatever font the desktop has.
DialogUnits DesignUnits(qreal dpi);

// The dialog font: the desktop's default UI font at 8 points (condensed when it is much wider
// than the design's).
QFont DialogFont();

// Makes the widget of one control of a kind the builder leaves to another layer, as a child of
// parent, from the control's text and style. The builder then places it, shows or hides it, names
// it and puts it in the tab order, as it does its own.
using Factory = std::function<QWidget*(const ControlTemplate& control, QWidget* parent)>;

// The factories a window is built with: one per kind the builder does not make itself. The layer
// that owns a kind offers a function that registers its factory; the window registers those its
// templates need.
class Factories {
 public:
  // A second factory for a kind replaces the first.
  void Register(Kind kind, Factory factory);
  // Null when none is registered for the kind.
  const Factory* Find(Kind kind) const;

 private:
  std::map<Kind, Factory> m_byKind;
};

// Whether the builder makes controls of this kind itself (no factory is asked for them).
bool BuilderMakes(Kind kind);

// The widgets of one built window.
class BuiltDialog {
 public:
  // The control with that id; null when the template has none.
  QWidget* Item(int id) const;
  template <typename T>
  T* Item(int id) const {
    return static_cast<T*>(Item(id));
  }
  // Every control in template order, those without id included.
  const std::vector<QWidget*>& Controls() const { return m_controls; }
  DialogUnits Units() const { return m_units; }

 private:
  friend BuiltDialog Build(QWidget* dialog, const DialogTemplate& tmpl, const Factories& factories);
  std::map<int, QWidget*> m_byId;
  std::vector<QWidget*> m_controls;
  DialogUnits m_units{4, 8};
};

// Creates the controls of the template as children of dialog, at their pixel rectangles (design
// units at the dialog font's dpi), in template order (which is the tab order), and sets the
// dialog's font, caption and size. Group boxes stay beneath the other controls. Each widget's
// objectName is "id<N>" for a control with an id. A control of a kind the builder does not make
// comes from the factory registered for it; a template with such a control and no factory for it
// is a fault of the program, refused with std::logic_error before any control is made.
BuiltDialog Build(QWidget* dialog, const DialogTemplate& tmpl, const Factories& factories);

}  // namespace dlg
