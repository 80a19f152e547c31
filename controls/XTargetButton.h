// Paginor Capture. The program's own flat button with target marks in its corners.
#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

class QPainter;

namespace dlg {
class Factories;
}

// A push button drawn entirely by the program: a flat face, an optional icon, a face in the
// highlight colour while the mouse is over it, and L-shaped marks in its four corners for hover
// (caption colour) and keyboard focus (tooltip-background colour). It can also act as a check box
// or a radio button, keeping its own check state rather than Qt's checkable state.
class CXTargetButton : public QPushButton {
  Q_OBJECT

 public:
  // Style bits that SetButtonKind reads, laid out as a button's window style carries them.
  enum StyleBits : std::uint32_t {
    kStyleTypeMask = 0xFF,  // button type: 0 push, 1 default push, 3 check box, 9 radio...
    kStyleAlignMask = 0x300,
    kStyleLeft = 0x100,
    kStyleRight = 0x200,
    kStylePushLike = 0x1000,  // a check or radio kind drawn as a push button
    kStyleFlat = 0x8000,
  };

  // Values of Kind().
  enum ButtonKind { kPushButton = 0, kCheckBox = 2, kRadioButton = 4 };

  // Icon placements.
  enum IconAlign { kIconLeft = 256, kIconRight = 512, kIconCentre = 768 };

  // A plain push button: push-like, with a border, centred caption, target marks on.
  explicit CXTargetButton(const QString& text, QWidget* parent = nullptr);
  ~CXTargetButton() override;

  // Loads the program's icon resources by id (0 for none); pressed and hover fall back to the
  // normal icon. An id that can't be loaded leaves the button without icons. The icon rectangle
  // is placed in the button's size at the time of the call: kIconLeft and kIconRight put it at
  // the left or right margin, vertically centred; any other placement (stored as kIconCentre)
  // centres it horizontally with its lower edge on the middle line, the caption below it.
  void SetButtonIcon(int normalId, int placement, int pressedId = 0, int hoverId = 0);

  // Repeats the style analysis of construction on style bits (StyleBits): the kind, push-like,
  // flat and caption alignment. A push button loses its check state. Repaints when redraw is set.
  void SetButtonKind(std::uint32_t style, bool redraw);

  void SetFlat(bool flat);
  // Returns the previous caption colour.
  QColor SetTextColor(const QColor& color);
  void SetTargetMarks(bool on);

  // The tooltip shows checkedText while the button is checked and checkedText isn't empty, else
  // text. Its lines are wrapped at 300 pixels.
  void SetTooltipText(const QString& text, const QString& checkedText = {});

  // Caption font from a description: face (at most 31 characters), height in pixels (negative
  // or positive alike; 0 keeps the button font's size), weight 1 to 1000 (0 for normal), italic,
  // underline. Answers whether the font could be made.
  bool SetCaptionFont(const QString& faceName, int height, int weight, bool italic, bool underline);
  // Copies a whole description; false for null.
  bool SetCaptionFont(const QFont* description);
  // The stored description; null while the button draws with its widget font.
  const QFont* GetCaptionFont() const { return m_pLogFont.get(); }

  // Check state of the check box and radio kinds. A push button refuses it and stays unchecked,
  // but still repaints. A radio button that is checked unchecks the other target buttons of its
  // group later, from the event loop (see SetGroupStart).
  void SetCheck(bool checked);
  bool GetCheck() const { return m_bChecked; }

  // Marks control as the first of a group of sibling controls. A radio button's group runs
  // from the nearest marked sibling at or before it, in creation order, to the next marked one;
  // without marks all siblings form one group. Hidden and disabled siblings are skipped.
  static void SetGroupStart(QWidget* control, bool start);
  static bool IsGroupStart(const QWidget* control);

  // State, as tests and callers may read it.
  int Kind() const { return m_nKind; }
  bool IsHover() const { return m_bHover; }
  bool IsMouseDown() const { return m_bMouseDown; }
  bool IsPushLike() const { return m_bPushLike; }
  bool HasBorder() const { return m_bBorder; }
  bool IsFlatFace() const { return m_bFlat; }
  bool HasTargetMarks() const { return m_bTargetMarks; }
  int Margin() const { return m_nMargin; }
  QRect IconRect() const { return m_rcIcon; }
  int IconAlignment() const { return m_nIconAlign; }
  bool HasIcon() const { return !m_hIconNormal.isNull(); }
  int TextFormat() const { return m_nTextFormat; }
  // m_crText, or the palette's button-text colour while none was set.
  QColor TextColor() const;
  // The tooltip text for the current check state; empty while no tooltip was set.
  QString CurrentTooltipText() const;

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void AnalyseStyle(std::uint32_t style);
  void OnUncheck();
  void UncheckGroup();
  void DrawTargetMarks(QPainter& p, const QRect& item, const QColor& colour, int shift) const;
  void ShowTooltip(const QPoint& globalPos);

  std::optional<QFont> m_font;        // caption font; the widget font while empty
  std::unique_ptr<QFont> m_pLogFont;  // the description m_font was made from
  QString m_strTip;
  QString m_strTipChecked;
  bool m_bToolTip = false;  // the tooltip exists: SetTooltipText was called
  bool m_bChecked = false;
  bool m_bPushLike = true;
  int m_nKind = kPushButton;
  bool m_bHover = false;
  bool m_bMouseDown = false;
  std::int16_t m_nMargin = 3;
  QColor m_crText;  // invalid: follow the palette's button text
  bool m_bBorder = true;
  QPixmap m_hIconNormal, m_hIconPressed, m_hIconHover;
  QRect m_rcIcon;
  int m_nTextFormat;  // Qt::Alignment and Qt::TextFlag bits
  int m_nIconAlign = kIconCentre;
  bool m_bFlat = false;
  bool m_bTargetMarks = true;
};

// Registers the factory of the templates' target buttons (dlg::Kind::kTargetButton): the
// template's caption, and the default button for a control styled dlg::kDefault.
void RegisterTargetButton(dlg::Factories& factories);
