// Paginor Capture tests. What the book's tests share: a file's bytes read and written whole, and a
// page record that leaves everything to the library but its name.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include "capture/Book.h"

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

}  // namespace book
