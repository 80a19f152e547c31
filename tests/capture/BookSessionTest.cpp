// Paginor Capture tests. The capture session's journal: each page's line, with the kind of shot
// that wrote it, goes into the book the shot began in, even when the window closed that book
// while a page waited to be retaken.
#include <QJsonDocument>
#include <QJsonObject>

#include "SessionFixture.h"
#include "capture/Book.h"

namespace sessiontest {
namespace {

class BookSession : public SessionTest {
 protected:
  // The journal's page lines as "file kind side".
  QStringList PageLines() const {
    QStringList lines;
    QFile f(PagePath(book::kJournalName));
    if (!f.open(QIODevice::ReadOnly)) return lines;
    for (const QByteArray& line : f.readAll().split('\n')) {
      const QJsonObject o = QJsonDocument::fromJson(line).object();
      if (o.contains("sha256"))
        lines << o["file"].toString() + ' ' + o["kind"].toString() + ' ' + o["side"].toString();
    }
    return lines;
  }
};

TEST_F(BookSession, EachPageIsJournaledWithItsKindInTheBookItsShotBeganIn) {
  Start();
  QString error;
  std::shared_ptr<book::Book> open(book::Book::Open(m_dir.path(), true, "test", {}, &error));
  ASSERT_TRUE(open) << error.toStdString();
  m_session->SetBook(open);

  Press(Key::kEnter);
  ASSERT_TRUE(WaitFile("0002.JPG") && WaitSettled());
  // The right page of the next pair breaks off; the window then closes the book.
  ASSERT_EQ(m_rig->ApplyControlLine("fail-download 1 50"), "");
  Press(Key::kEnter);
  ASSERT_TRUE(WaitSettled());
  ASSERT_TRUE(m_session->Shot().Pending());
  m_session->SetBook(nullptr);
  open.reset();
  Press(Key::kEnter);  // the retake
  ASSERT_TRUE(WaitFile("0004.JPG") && WaitSettled());
  // The book is closed, and its folder is still the target: a replace there would write pages
  // without journal lines, so it is refused and says what to do.
  const QByteArray before = Bytes(PagePath("0003.JPG"));
  Press(Key::kDoubleReplace);
  ASSERT_TRUE(WaitSettled());
  ASSERT_FALSE(m_messages.isEmpty());
  EXPECT_TRUE(
      m_messages.last().contains("holds a book that is not open: open it with File > "
                                 "Open Book"))
      << m_messages.last().toStdString();
  EXPECT_EQ(Bytes(PagePath("0003.JPG")), before);
  EXPECT_EQ(PageLines(), QStringList({"0001.JPG pair left", "0002.JPG pair right",
                                      "0003.JPG pair left", "0004.JPG retake right"}));
  // Opened again, the book goes on after its pages, every one of them as it was saved.
  std::unique_ptr<book::Book> again(book::Book::Open(m_dir.path(), false, {}, {}, &error));
  ASSERT_TRUE(again) << error.toStdString();
  EXPECT_EQ(again->Pages().size(), 4u);
  EXPECT_EQ(again->resume().nextPage, 5);
  EXPECT_TRUE(again->resume().notes.isEmpty()) << again->resume().notes.join('|').toStdString();
}

}  // namespace
}  // namespace sessiontest
