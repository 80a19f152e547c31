// Paginor Capture tests. What the book's tests share: a file's bytes read and written whole, a
// page record that leaves everything to the library but its name, and a folder of the test's own
// to shoot pages into.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <array>
#include <memory>

#include "capture/Book.h"
#include "capture/BookJournal.h"

namespace book {

inline QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

inline PageRecord Named(const QString& file) {
  PageRecord record;
  record.file = file;
  return record;
}

// A book in `folder` of `pages` pages of 1 GiB each, sparse (nothing on the disk), shot by
// `cameras` (left, right), whose journal says they hash to what they do not: a check reads for a
// long while, then finds every page changed.
inline void WriteSparseBook(const QString& folder, int pages,
                            const std::array<Camera, 2>& cameras) {
  const QDir dir(folder);
  QByteArray journal = HeaderLine("big", QDateTime::currentDateTimeUtc(), Naming{});
  for (int page = 1; page <= pages; ++page) {
    PageRecord r;
    r.file = Naming{}.FileName(page);
    r.page = page;
    r.right = page % 2 == 0;
    r.camera = cameras[r.right];
    QFile f(dir.filePath(r.file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(qint64{1} << 30));
    f.close();
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(r.file)).constData(), &st), 0);
    r.bytes = st.st_size;
    r.mtimeNs = qint64{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    r.sha256 = QByteArray(64, 'a');
    r.time = QDateTime::currentDateTimeUtc();
    journal += PageLine(r);
  }
  WriteBytes(dir.filePath(QLatin1String(kJournalName)), journal);
}

// A test's own folder for a book, and pages committed into it as the program does.
class BookFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Path(const QString& file) const { return dir_.filePath(file); }
  std::unique_ptr<Book> OpenBook(bool create = true) {
    QString error;
    std::unique_ptr<Book> book = Book::Open(dir_.path(), create, {}, {}, &error);
    EXPECT_NE(book, nullptr) << error.toStdString();
    return book;
  }
  // Commits a page file as the program does, then records it.
  QString Shoot(Book& book, int page, const QByteArray& bytes, Kind kind = Kind::kPair,
                bool manifestNow = true) {
    PageRecord r;
    r.file = Naming().FileName(page);
    r.page = page;
    r.right = page % 2 == 0;
    r.kind = kind;
    r.camera = {"Virtual Camera", r.right ? "B" : "A"};
    WriteBytes(Path(r.file), bytes);
    return book.RecordPage(r, manifestNow);
  }

  QTemporaryDir dir_;
};

}  // namespace book
