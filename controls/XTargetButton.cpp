// Paginor Capture. The program's own flat button with target marks in its corners.
#include "controls/XTargetButton.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>

#include "resources/ResourceIds.h"
#include "ui/DialogTemplate.h"

namespace {

// A dynamic property rather than a member, so a widget of another class can open a group too.
// SetGroupStart writes it and IsGroupStart reads it.
constexpr char kGroupStartProperty[] = "paginorGroupStart";
constexpr int kTipMaxWidth = 300;

// A one-pixel rectangle outline: top and left in topLeft, right and bottom in bottomRight, the
// two odd corners (top right, bottom left) going to bottomRight.
void Frame(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
  const int x = r.x(), y = r.y(), cx = r.width(), cy = r.height();
  p.fillRect(x, y, cx - 1, 1, topLeft);
  p.fillRect(x, y, 1, cy - 1, topLeft);
  p.fillRect(x + cx - 1, y, 1, cy, bottomRight);
  p.fillRect(x, y + cy - 1, cx, 1, bottomRight);
}

// The two-pixel 3D edges: raised looks lit from the top left, sunken is its reverse.
void RaisedEdge(QPainter& p, const QRect& r, const QPalette& pal) {
  Frame(p, r, pal.color(QPalette::Midlight), pal.color(QPalette::Shadow));
  Frame(p, r.adjusted(1, 1, -1, -1), pal.color(QPalette::Light), pal.color(QPalette::Dark));
}

void SunkenEdge(QPainter& p, const QRect& r, const QPalette& pal) {
  Frame(p, r, pal.color(QPalette::Dark), pal.color(QPalette::Light));
  Frame(p, r.adjusted(1, 1, -1, -1), pal.color(QPalette::Shadow), pal.color(QPalette::Midlight));
}

// Breaks text into lines no wider than width pixels, at word boundaries where it can.
QString WrapLines(const QString& text, const QFont& font, int width) {
  // Each paragraph gets a layout of its own, so the line breaks already in the text survive and
  // wrapping only adds more.
  QStringList out;
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      // The width has to be set before the next createLine call, because it decides how much text
      // this line takes and so where the next one begins.
      line.setLineWidth(width);
      out << paragraph.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    if (paragraph.isEmpty()) out << QString();
  }
  return out.join(QLatin1Char('\n'));
}

}  // namespace

CXTargetButton::CXTargetButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  // Every pixel is painted by paintEvent, so nothing needs erasing first; hover needs the moves
  // without a pressed button.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  // Style 0 carries no type, alignment or flat bits, so a new button is a raised push button with
  // a centred caption until SetButtonKind is called.
  AnalyseStyle(0);
}

CXTargetButton::~CXTargetButton() = default;

// Turns the style bits into the fields that painting and input handling read. It does not repaint;
// SetButtonKind does that when asked.
void CXTargetButton::AnalyseStyle(std::uint32_t style) {
  m_bPushLike = style & kStylePushLike;
  m_bFlat = style & kStyleFlat;
  int align;
  switch (style & kStyleAlignMask) {
    case kStyleLeft:
      align = Qt::AlignLeft;
      break;
    case kStyleRight:
      align = Qt::AlignRight;
      break;
    default:
      align = Qt::AlignHCenter;
  }
  m_nTextFormat = align | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
  const std::uint32_t type = style & kStyleTypeMask;
  // The tests look for set bits, not equal numbers, and the check box is tested first. Type 9
  // (binary 1001) has only one of the two bits of 3, so it fails the first test and becomes a
  // radio button; type 2 fails both and is a push button.
  if ((type & 3) == 3) {
    m_nKind = kCheckBox;
  } else if ((type & 9) == 9) {
    m_nKind = kRadioButton;
  } else {
    m_nKind = kPushButton;
    // A push button is push-like whatever its style bit says. The flag decides the one-pixel shift
    // of icon and caption when pressed, and the room the target marks leave at the right and
    // bottom.
    m_bPushLike = true;
  }
  if (!m_bPushLike) m_bBorder = false;
}

void CXTargetButton::SetButtonKind(std::uint32_t style, bool redraw) {
  AnalyseStyle(style);
  // A push button holds no check, the same rule SetCheck keeps; a check left over from the former
  // kind would paint it as pressed for good.
  if (m_nKind == kPushButton) m_bChecked = false;
  if (redraw) update();
}

// The icon's rectangle is worked out from the button's size at the time of the call, and painting
// uses it as it stands. Give the button its final size first, or call this again after a resize.
void CXTargetButton::SetButtonIcon(int normalId, int placement, int pressedId, int hoverId) {
  m_hIconNormal = m_hIconPressed = m_hIconHover = QPixmap();
  // Resource ids are 16 bits wide.
  auto load = [](int id) {
    return id == 0 ? QPixmap() : QPixmap(res::ResourcePath(static_cast<std::uint16_t>(id)));
  };
  const QPixmap normal = load(normalId);
  // Without a normal icon the button has none at all: the three pixmaps were emptied above, and
  // the pressed and hover ids are not looked at. A normalId of 0 therefore removes the icons.
  if (normal.isNull()) return;
  m_hIconNormal = normal;

  // An icon's size is twice its hot spot, which sits at its centre.
  const int iconWidth = normal.width() / 2 * 2;
  const int iconHeight = normal.height() / 2 * 2;
  const int w = width(), h = height();
  switch (placement) {
    case kIconLeft:
      m_nIconAlign = kIconLeft;
      m_rcIcon = QRect(m_nMargin, std::max(0, h / 2 - iconHeight / 2), iconWidth, iconHeight);
      break;
    case kIconRight:
      m_nIconAlign = kIconRight;
      m_rcIcon = QRect(w - iconWidth - m_nMargin, std::max(0, h / 2 - iconHeight / 2), iconWidth,
                       iconHeight);
      break;
    default:
      m_nIconAlign = kIconCentre;
      // The icon stands on the button's middle line and leaves the lower half to the caption. With
      // a height of 80 and an icon of 32 its top is 40 - 32 = 8, and paintEvent starts the caption
      // at 8 + 32 = 40. In a low button the top stops at 0.
      m_rcIcon = QRect(std::max(0, w / 2 - iconWidth / 2), std::max(0, h / 2 - iconHeight),
                       iconWidth, iconHeight);
  }

  const QPixmap pressed = load(pressedId);
  m_hIconPressed = pressed.isNull() ? normal : pressed;
  const QPixmap hover = load(hoverId);
  m_hIconHover = hover.isNull() ? normal : hover;
}

void CXTargetButton::SetFlat(bool flat) {
  m_bFlat = flat;
  update();
}

// Answers the colour that was in effect, which is the palette's when none was set. An invalid
// colour makes the button follow the palette again.
QColor CXTargetButton::SetTextColor(const QColor& color) {
  const QColor previous = TextColor();
  m_crText = color;
  update();
  return previous;
}

QColor CXTargetButton::TextColor() const {
  return m_crText.isValid() ? m_crText : palette().color(QPalette::ButtonText);
}

void CXTargetButton::SetTargetMarks(bool on) {
  m_bTargetMarks = on;
  update();
}

void CXTargetButton::SetTooltipText(const QString& text, const QString& checkedText) {
  m_strTip = text;
  m_strTipChecked = checkedText;
  m_bToolTip = true;
  // Keeps the widget's own tooltip property in step with the check state; the tip on screen is
  // shown by ShowTooltip.
  setToolTip(CurrentTooltipText());
}

QString CXTargetButton::CurrentTooltipText() const {
  if (!m_bToolTip) return {};
  return m_bChecked && !m_strTipChecked.isEmpty() ? m_strTipChecked : m_strTip;
}

bool CXTargetButton::SetCaptionFont(const QString& faceName, int height, int weight, bool italic,
                                    bool underline) {
  // Starts from the widget's font, not from a caption font set earlier, so nothing of an earlier
  // call carries over.
  QFont description = font();
  description.setFamily(faceName.left(31));
  // The sign of the height does not matter: -12 and 12 both give 12 pixels. 0 keeps the size of
  // the widget's font.
  if (height != 0) description.setPixelSize(std::abs(height));
  // Weight 0 means normal; others are held to 1..1000, the range QFont takes.
  description.setWeight(weight == 0 ? QFont::Normal
                                    : static_cast<QFont::Weight>(std::clamp(weight, 1, 1000)));
  description.setItalic(italic);
  description.setUnderline(underline);
  return SetCaptionFont(&description);
}

// Copies the font, so the caller keeps its own. Null answers false and leaves the caption font as
// it was.
bool CXTargetButton::SetCaptionFont(const QFont* description) {
  if (!description) return false;
  m_pLogFont = std::make_unique<QFont>(*description);
  m_font = *m_pLogFont;
  update();
  return true;
}

void CXTargetButton::SetCheck(bool checked) {
  m_bChecked = checked && m_nKind != kPushButton;
  // m_bChecked is already set here, and UncheckGroup leaves this button out, so the new check
  // stays while the others are told to drop theirs.
  if (m_nKind == kRadioButton && m_bChecked) UncheckGroup();
  if (m_bToolTip) {
    // A tip on show may carry the text of the former check state, so it is taken down rather than
    // left standing.
    QToolTip::hideText();
    setToolTip(CurrentTooltipText());
  }
  update();
}

// The receiving end of UncheckGroup. It changes the field directly instead of calling SetCheck,
// and does nothing on a button that is already unchecked.
void CXTargetButton::OnUncheck() {
  if (!m_bChecked) return;
  m_bChecked = false;
  if (m_bToolTip) setToolTip(CurrentTooltipText());
  update();
}

void CXTargetButton::SetGroupStart(QWidget* control, bool start) {
  control->setProperty(kGroupStartProperty, start);
}

bool CXTargetButton::IsGroupStart(const QWidget* control) {
  // A widget that was never marked has no such property, which reads as false: it continues the
  // group before it.
  return control->property(kGroupStartProperty).toBool();
}

// A group is a run of the parent's child widgets, in child order, from the nearest group start at
// or before this button up to the next start. With children A (start), B, C (start), D, checking B
// reaches A but neither C nor D. The order of the children therefore decides who belongs together.
void CXTargetButton::UncheckGroup() {
  QWidget* parent = parentWidget();
  if (!parent) return;
  QList<QWidget*> controls;
  for (QObject* child : parent->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    // Dialogs and other windows can be children of the same parent without being controls in it,
    // so they take no place in the run.
    if (w && !w->isWindow()) controls << w;
  }
  const qsizetype self = controls.indexOf(this);
  qsizetype first = self;
  while (first > 0 && !IsGroupStart(controls[first])) --first;
  qsizetype end = self + 1;
  while (end < controls.size() && !IsGroupStart(controls[end])) ++end;

  for (qsizetype i = first; i < end; ++i) {
    QWidget* w = controls[i];
    // Visibility and enabling are asked relative to the parent, so the group also works while the
    // parent itself is still hidden. Controls hidden or disabled on their own account keep their
    // check.
    if (w == this || !w->isVisibleTo(parent) || !w->isEnabledTo(parent)) continue;
    if (auto* button = qobject_cast<CXTargetButton*>(w)) {
      // Queued, so that every button of the group has seen its own check change before the
      // others lose theirs.
      QMetaObject::invokeMethod(
          button, [button] { button->OnUncheck(); }, Qt::QueuedConnection);
    }
  }
}

bool CXTargetButton::event(QEvent* e) {
  // Taken before the base class, which would show the tooltip property without the wrapping done
  // in ShowTooltip.
  if (e->type() == QEvent::ToolTip && m_bToolTip) {
    ShowTooltip(static_cast<QHelpEvent*>(e)->globalPos());
    return true;
  }
  return QPushButton::event(e);
}

void CXTargetButton::ShowTooltip(const QPoint& globalPos) {
  const QString text = CurrentTooltipText();
  if (text.isEmpty()) {
    QToolTip::hideText();
    return;
  }
  // The rectangle passed along makes the tip go away once the cursor leaves the button.
  QToolTip::showText(globalPos, WrapLines(text, QToolTip::font(), kTipMaxWidth), this, rect());
}

void CXTargetButton::enterEvent(QEnterEvent* e) {
  if (!m_bMouseDown && !m_bHover) {
    m_bHover = true;
    update();
  }
  QPushButton::enterEvent(e);
}

void CXTargetButton::leaveEvent(QEvent* e) {
  m_bHover = false;
  update();
  e->accept();
}

void CXTargetButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    QPushButton::mousePressEvent(e);
    return;
  }
  // A pressed button is not shown as hovered; enterEvent and mouseMoveEvent keep hover off until
  // the press is over.
  m_bHover = false;
  QPushButton::mousePressEvent(e);
  m_bMouseDown = true;
}

void CXTargetButton::mouseDoubleClickEvent(QMouseEvent* e) {
  // The second click of a double click is a click of its own.
  if (e->button() == Qt::LeftButton) {
    mousePressEvent(e);
  } else {
    QPushButton::mouseDoubleClickEvent(e);
  }
}

void CXTargetButton::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    QPushButton::mouseReleaseEvent(e);
    return;
  }
  if (!m_bMouseDown) {
    // The press ended when the focus went elsewhere: no click, no toggle.
    e->ignore();
    return;
  }
  if (m_nKind != kPushButton && rect().contains(e->position().toPoint())) {
    // The check changes before the base class emits clicked(), so a slot reads the new state. A
    // click turns a check box over but can only set a radio button. A release outside the button
    // changes nothing.
    SetCheck(m_nKind == kCheckBox ? !m_bChecked : true);
  }
  // Cleared before the base class runs the click's slots: if one of them moves the focus,
  // focusOutEvent finds no press left to cancel.
  m_bMouseDown = false;
  QPushButton::mouseReleaseEvent(e);
}

// Brings hover back after a click: the press took it away and the cursor never left, so no enter
// event follows.
void CXTargetButton::mouseMoveEvent(QMouseEvent* e) {
  // While pressed the base class follows the cursor off and back on with isDown(), which
  // paintEvent shows.
  if (!m_bMouseDown && !m_bHover && rect().contains(e->position().toPoint())) {
    m_bHover = true;
    update();
  }
  QPushButton::mouseMoveEvent(e);
}

void CXTargetButton::focusOutEvent(QFocusEvent* e) {
  if (m_bMouseDown) {
    // Losing the focus cancels the press, and mouseReleaseEvent then ignores the release that
    // still comes.
    m_bMouseDown = false;
    setDown(false);
  }
  QPushButton::focusOutEvent(e);
}

void CXTargetButton::keyPressEvent(QKeyEvent* e) {
  if (m_nKind != kPushButton && e->key() == Qt::Key_Space) {
    // The check changes when Space goes down, ahead of the clicked() the base class emits when the
    // key comes up.
    SetCheck(m_nKind == kCheckBox ? !m_bChecked : true);
  }
  QPushButton::keyPressEvent(e);
}

void CXTargetButton::DrawTargetMarks(QPainter& p, const QRect& item, const QColor& colour,
                                     int shift) const {
  if (!m_bTargetMarks) return;
  constexpr int kInset = 3, kArm = 4, kLeg = 3;
  const int push = m_bPushLike ? 1 : 0;
  const int left = kInset + shift;
  const int top = kInset + shift;
  // The extra pixel taken off for push-like buttons keeps the marks clear of the thicker edge. For
  // a push-like item of 100 x 30 at the origin with shift 0, left and top are 3, right is 100 - 3
  // - 1 - 1 = 95 and bottom is 25; the top left arm then covers x 4 to 7 and its leg y 3 to 6.
  const int right = item.x() + item.width() - kInset - 1 - push + shift;
  const int bottom = item.y() + item.height() - kInset - 1 - push + shift;
  // Each corner is a polyline from the end of its arm to the corner and along its leg, and a
  // line leaves out its end point: an arm covers kArm pixels beside the corner pixel, a leg the
  // corner pixel and kLeg pixels beyond it.
  auto hline = [&](int x0, int x1, int y) { p.fillRect(x0, y, x1 - x0 + 1, 1, colour); };
  auto vline = [&](int x, int y0, int y1) { p.fillRect(x, y0, 1, y1 - y0 + 1, colour); };
  hline(left + 1, left + kArm, top);
  vline(left, top, top + kLeg);
  hline(right - kArm, right - 1, top);
  vline(right, top, top + kLeg);
  hline(left + 1, left + kArm, bottom);
  vline(left, bottom - kLeg, bottom);
  hline(right - kArm, right - 1, bottom);
  vline(right, bottom - kLeg, bottom);
}

// Paints from back to front: background, marks, icon, edge, focus marks, caption. Each path must
// first fill the whole rectangle, as the widget is declared opaque and Qt erases nothing beneath
// it.
void CXTargetButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPalette& pal = palette();
  QRect item = rect();
  const bool selected = isDown();
  const QColor text = TextColor();
  p.setFont(m_font ? *m_font : font());

  // The caption keeps clear of the margins and of the icon.
  QRect caption = item.adjusted(m_nMargin + 2, 0, -(m_nMargin + 2), 0);
  if (HasIcon()) {
    switch (m_nIconAlign) {
      case kIconLeft:
        caption.setLeft(caption.left() + m_rcIcon.width());
        break;
      case kIconRight:
        caption.setRight(caption.right() - m_rcIcon.width());
        break;
      default:
        caption.setTop(caption.top() + m_rcIcon.y() + m_rcIcon.height());
        caption.setBottom(caption.bottom() - (m_nMargin + 1));
    }
  }

  // A disabled button shows neither check, hover nor focus, so it is finished here.
  if (!isEnabled()) {
    p.fillRect(item, pal.color(QPalette::Button));
    if (HasIcon()) {
      QStyleOption option;
      option.initFrom(this);
      p.drawPixmap(m_rcIcon.topLeft(),
                   style()->generatedIconPixmap(QIcon::Disabled, m_hIconNormal, &option));
    }
    if (m_bBorder && !m_bFlat) RaisedEdge(p, item, pal);
    // Embossed: a light copy under the grey caption, one pixel down and right of it.
    p.setPen(pal.color(QPalette::Light));
    p.drawText(caption, m_nTextFormat, this->text());
    p.setPen(pal.color(QPalette::Disabled, QPalette::ButtonText));
    p.drawText(caption.translated(-1, -1), m_nTextFormat, this->text());
    return;
  }

  // Tells the focus step below that hover has already drawn the marks, so they are not drawn a
  // second time one pixel off.
  bool marksDrawn = false;
  if (selected || m_bChecked) {
    p.fillRect(item, pal.color(QPalette::Highlight));
    if (m_bHover) {
      DrawTargetMarks(p, item, text, 0);
      if (m_nKind != kPushButton) marksDrawn = true;
    }
    if (!m_hIconPressed.isNull()) {
      p.drawPixmap(m_rcIcon.topLeft() + (m_bPushLike ? QPoint(1, 1) : QPoint()), m_hIconPressed);
    }
    if (m_bPushLike) caption.translate(1, 1);
    if (m_bBorder) {
      if (m_bFlat) {
        Frame(p, item, pal.color(QPalette::Dark), pal.color(QPalette::Light));
      } else {
        SunkenEdge(p, item, pal);
      }
    }
  } else {
    if (m_bHover) {
      p.fillRect(item, pal.color(QPalette::Highlight));
      DrawTargetMarks(p, item, text, 0);
      marksDrawn = true;
    } else {
      p.fillRect(item, pal.color(QPalette::Button));
    }
    const QPixmap& icon = m_bHover && !m_hIconHover.isNull() ? m_hIconHover : m_hIconNormal;
    if (!icon.isNull()) p.drawPixmap(m_rcIcon.topLeft(), icon);
    // A flat button gets its edge only while hovered.
    if (m_bBorder && (m_bHover || !m_bFlat)) {
      if (isDefault()) {
        SunkenEdge(p, item, pal);
        // The raised edge goes one pixel further in and covers the inner line of the sunken one,
        // leaving a default button an edge three pixels wide. The focus marks below are then
        // placed by the smaller rectangle.
        item.adjust(1, 1, -1, -1);
        RaisedEdge(p, item, pal);
      } else {
        Frame(p, item, pal.color(QPalette::Light), pal.color(QPalette::Dark));
      }
    }
  }

  // A margin of 0 or less switches the focus marks off.
  if (hasFocus() && m_nMargin > 0) {
    if (m_bHover || selected) {
      if (!marksDrawn) DrawTargetMarks(p, item, text, 1);
    } else {
      // Focus alone uses a colour of its own, which tells it apart from the hover marks in the
      // text colour.
      DrawTargetMarks(p, item, pal.color(QPalette::ToolTipBase), 0);
    }
  }

  p.setPen(text);
  p.drawText(caption, m_nTextFormat, this->text());
}

void RegisterTargetButton(dlg::Factories& factories) {
  factories.Register(dlg::Kind::kTargetButton, [](const dlg::ControlTemplate& c, QWidget* parent) {
    // The parent owns the button. Every button starts as a push button here, since only the
    // default bit of the template's style is read; a check box or radio button needs SetButtonKind
    // afterwards.
    auto* button = new CXTargetButton(QString::fromUtf8(c.text ? c.text : ""), parent);
    // In a dialog QPushButton is auto-default from the start and would become the default button
    // on taking the focus; only the template's bit may decide that, as paintEvent draws default
    // buttons with a heavier edge.
    button->setAutoDefault(false);
    button->setDefault(c.style & dlg::kDefault);
    return button;
  });
}
