// Paginor Capture. Windows described as template tables, and the builder that makes them.
#pragma once

#include <QFont>
#include <QRect>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

class QWidget;

namespace dlg {

enum class Kind {
  kPushButton,    // a plain push button
  kTargetButton,  // CXTargetButton
  kCheckBox,
  kEdit,
  kLabel,
  kGroupBox,
  kListBox,
  kDropDownList,   // a combo box without typing
  kDropDownCombo,  // a combo box with an edit field
  kProgressBar,
  kTrackbar,
  kImageView,  // CKviewctrl1
  kIcon,       // an icon resource, centred
  kPicture,    // a bitmap resource
};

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
  friend BuiltDialog Build(QWidget* dialog, const DialogTemplate& tmpl);
  std::map<int, QWidget*> m_byId;
  std::vector<QWidget*> m_controls;
  DialogUnits m_units{4, 8};
};

// Creates the controls of the template as children of dialog, at their pixel rectangles (design
// units at the dialog font's dpi), in template order (which is the tab order), and sets the
// dialog's font, caption and size. Group boxes stay beneath the other controls. Each widget's
// objectName is "id<N>" for a control with an id.
BuiltDialog Build(QWidget* dialog, const DialogTemplate& tmpl);

}  // namespace dlg
