// Paginor Capture. View > Flagged Pages, the count of the flags and the strip's marks.
#include "app/FlaggedPagesDlg.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>

#include "display/PageStrip.h"

namespace {

QString SpreadText(const capture::Spread& spread) {
  return spread.left + QStringLiteral("\u2013") + spread.right;
}

// Pages count from 1 and two make a spread: pages 1 and 2 give 0, page 9 gives 4. Anything below 1
// gives -1, where plain division would turn page 0 into spread 0.
int SpreadOfPage(int page) { return page < 1 ? -1 : (page - 1) / 2; }

}  // namespace

// Each finding gets its own question mark, and no findings give an empty string, which is also
// what MarkStrip sets to take a mark away.
QString MarkText(const QStringList& findings) {
  QStringList marks;
  for (const QString& name : findings) marks << name + QLatin1Char('?');
  return marks.join(QLatin1Char(' '));
}

// The list follows the session through flagsChanged, also while the window is hidden. The session
// is held by reference and must outlive the window.
FlaggedPagesDlg::FlaggedPagesDlg(capture::CaptureSession& session,
                                 std::function<void(const capture::Flag&)> show, QWidget* parent)
    : QDialog(parent), m_session(session), m_show(std::move(show)) {
  setObjectName(QStringLiteral("flaggedPagesDialog"));
  setWindowTitle(QStringLiteral("Flagged pages"));
  auto* layout = new QVBoxLayout(this);
  auto* intro = new QLabel(QStringLiteral(
      "The pages the checks found wanting, until each is shot again. F8 takes them in this "
      "order, the lowest page first."));
  intro->setWordWrap(true);
  layout->addWidget(intro);
  m_list = new QTreeWidget;
  m_list->setObjectName(QStringLiteral("flaggedList"));
  m_list->setRootIsDecorated(false);
  m_list->setAllColumnsShowFocus(true);
  m_list->setHeaderLabels(
      {QStringLiteral("Spread"), QStringLiteral("Page"), QStringLiteral("Found")});
  m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  layout->addWidget(m_list, 1);
  m_empty = new QLabel(QStringLiteral("No page is flagged."));
  layout->addWidget(m_empty);
  auto* buttons = new QDialogButtonBox;
  m_reshoot = buttons->addButton(QStringLiteral("&Reshoot"), QDialogButtonBox::ActionRole);
  m_reshoot->setObjectName(QStringLiteral("reshootFlagged"));
  m_showButton = buttons->addButton(QStringLiteral("&Show"), QDialogButtonBox::ActionRole);
  m_showButton->setObjectName(QStringLiteral("showFlagged"));
  buttons->addButton(QDialogButtonBox::Close);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
  connect(m_reshoot, &QPushButton::clicked, this, &FlaggedPagesDlg::Reshoot);
  connect(m_showButton, &QPushButton::clicked, this, &FlaggedPagesDlg::Show);
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, &FlaggedPagesDlg::Reshoot);
  // Enter is the list's own (a button would take it too, and reshoot twice).
  for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(false);
  m_list->installEventFilter(this);
  connect(&m_session, &capture::CaptureSession::flagsChanged, this, &FlaggedPagesDlg::Fill);
  Fill();
  resize(420, 260);
}

QStringList FlaggedPagesDlg::Rows() const {
  QStringList rows;
  for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = m_list->topLevelItem(i);
    rows << QStringList{item->text(0), item->text(1), item->text(2)}.join(QLatin1Char('\t'));
  }
  return rows;
}

// Rebuilds all the rows from the open flags. The choice and its row number are read first, because
// clearing the list loses both.
void FlaggedPagesDlg::Fill() {
  // The row chosen stays chosen while its flag is open; else the one in its place.
  const QString chosen = Current() ? Current()->path : QString();
  const int row = m_list->currentIndex().row();
  m_list->clear();
  int keep = -1;
  const std::vector<capture::Flag>& flags = m_session.Flags().Open();
  for (std::size_t i = 0; i < flags.size(); ++i) {
    const capture::Flag& flag = flags[i];
    capture::PageFindings findings;
    findings.names = flag.names;
    findings.sameAs = flag.sameAs;
    auto* item = new QTreeWidgetItem(
        {SpreadText(m_session.SpreadOf(flag)), flag.file,
         capture::FindingsText(findings).mid(QStringLiteral("Check: ").size())});
    // The path is the row's link back to its flag. Current looks the flag up by it, so no row
    // holds a pointer into the session's flags.
    item->setData(0, Qt::UserRole, flag.path);
    m_list->addTopLevelItem(item);
    if (flag.path == chosen) keep = static_cast<int>(i);
  }
  const int count = m_list->topLevelItemCount();
  // With the last of three rows gone, row 2 is clamped to 1, the new last row. With no row chosen
  // before, -1 becomes 0, so a list with flags in it has a row for the buttons to act on.
  if (keep < 0 && count > 0) keep = std::clamp(row, 0, count - 1);
  if (keep >= 0) m_list->setCurrentItem(m_list->topLevelItem(keep));
  m_empty->setVisible(count == 0);
  m_reshoot->setEnabled(count > 0);
  m_showButton->setEnabled(count > 0);
}

// Looks the flag up anew at each call and may give null, when no row is chosen or its flag is no
// longer open. Callers test for that and do not store the pointer.
const capture::Flag* FlaggedPagesDlg::Current() const {
  const QTreeWidgetItem* item = m_list->currentItem();
  return item ? m_session.Flags().Find(item->data(0, Qt::UserRole).toString()) : nullptr;
}

void FlaggedPagesDlg::Reshoot() {
  if (const capture::Flag* flag = Current()) m_session.ReshootFlagged(flag->path);
}

void FlaggedPagesDlg::Show() {
  if (const capture::Flag* flag = Current()) m_show(*flag);
}

// Takes Enter and Space before the tree sees them. True ends the event there; false lets the tree
// have the key, so the arrows still move the choice.
bool FlaggedPagesDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_list || event->type() != QEvent::KeyPress)
    return QDialog::eventFilter(watched, event);
  switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      Reshoot();
      return true;
    case Qt::Key_Space:
      Show();
      return true;
    default:
      return false;
  }
}

void FlaggedPagesDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F8) {
    // As in the main window: the first flag, whichever row is chosen.
    m_session.ReshootFlagged();
    return;
  }
  QDialog::keyPressEvent(event);
}

// The window is the parent and so owns this object. The label is given to the menu bar, and the
// closing Update shows the flags already open, since flagsChanged tells only of later ones.
FlaggedPages::FlaggedPages(capture::CaptureSession& session, PageStrip* strip, QMenuBar* menuBar,
                           std::function<void(shot::Side, const QString&)> show, QWidget* window)
    : QObject(window),
      m_session(session),
      m_strip(strip),
      m_showPage(std::move(show)),
      m_window(window) {
  m_count = new QLabel(menuBar);
  m_count->setObjectName(QStringLiteral("flaggedCount"));
  m_count->setStyleSheet(QStringLiteral("color: #b03000; padding: 0 8px;"));
  m_count->setToolTip(QStringLiteral("The pages the checks found wanting: click to list them."));
  m_count->setCursor(Qt::PointingHandCursor);
  // A QLabel has no clicked signal, so eventFilter watches it for the release of the left button.
  m_count->installEventFilter(this);
  menuBar->setCornerWidget(m_count, Qt::TopRightCorner);
  connect(&m_session, &capture::CaptureSession::flagsChanged, this, &FlaggedPages::Update);
  Update();
}

void FlaggedPages::ShowList() {
  // Made on first use and kept: closing only hides it, and the next call shows the same window
  // again. Its parent, the main window, destroys it.
  if (!m_dialog) {
    m_dialog = new FlaggedPagesDlg(
        m_session, [this](const capture::Flag& flag) { Show(flag); }, m_window);
  }
  m_dialog->show();
  m_dialog->raise();
  m_dialog->activateWindow();
}

void FlaggedPages::StripLoaded() {
  // The positions remembered belong to the strip's former spreads. Forgetting them first keeps
  // MarkStrip from clearing pages of the new ones on their account.
  m_marked.clear();
  MarkStrip();
}

bool FlaggedPages::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_count && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    ShowList();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void FlaggedPages::Update() {
  const QString text = capture::FlaggedText(m_session.Flags().Count());
  m_count->setText(text);
  // The label is hidden when there is no text, so its padding takes no room beside the menu.
  m_count->setVisible(!text.isEmpty());
  MarkStrip();
}

// The strip's marks are the open flags of the pages it holds: a flag that closes leaves it.
void FlaggedPages::MarkStrip() {
  // Keyed by spread and right page, as SetMark takes them: page 9 is {4, false} and page 10 is {4,
  // true}.
  std::map<std::pair<int, bool>, QString> wanted;
  for (const capture::Flag& flag : m_session.Flags().Open()) {
    const int spread = SpreadOfPage(flag.page);
    const bool right = flag.page % 2 == 0;
    const PageStrip::Spread s = m_strip->SpreadOf(spread);
    const QString& path = right ? s.right.path : s.left.path;
    // The page number alone is not enough, as the strip may hold another file at that place. The
    // strip's path is made absolute and clean before it is compared, and flag.path is taken to be
    // so already.
    if (path.isEmpty() || QDir::cleanPath(QFileInfo(path).absoluteFilePath()) != flag.path)
      continue;
    wanted[{spread, right}] = MarkText(flag.names);
  }
  for (const auto& [page, mark] : wanted) m_strip->SetMark(page.first, page.second, mark);
  for (const std::pair<int, bool>& page : m_marked) {
    // Only marks set by an earlier call and wanted no longer are cleared; m_marked then becomes
    // the set just written.
    if (!wanted.contains(page)) m_strip->SetMark(page.first, page.second, QString());
  }
  m_marked.clear();
  for (const auto& entry : wanted) m_marked.insert(entry.first);
}

// Prefers the strip, when it is visible and holds this very file at the flag's place; otherwise
// the page goes to the callback, which needs only its side and path.
void FlaggedPages::Show(const capture::Flag& flag) {
  const int spread = SpreadOfPage(flag.page);
  const PageStrip::Spread s = m_strip->SpreadOf(spread);
  const QString& path = flag.page % 2 == 0 ? s.right.path : s.left.path;
  if (m_strip->isVisible() && !path.isEmpty() &&
      QDir::cleanPath(QFileInfo(path).absoluteFilePath()) == flag.path) {
    // The book's spread, chosen in the strip as a click chooses it.
    m_strip->ChooseSpread(spread);
    emit m_strip->spreadChosen(spread);
    return;
  }
  m_showPage(flag.side, flag.path);
}
