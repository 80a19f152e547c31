// Paginor Capture tests. What the test's own process is doing: its threads by name, the bytes
// it has read.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QtGlobal>

// How many threads of this process are named `name` (as a queue names its threads).
inline int ThreadsNamed(const QString& name) {
  int count = 0;
  const QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
    if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name)
      ++count;
  }
  return count;
}

// Bytes this process has read so far, all its threads together: how a test sees a read under way
// without guessing how long it takes to get there.
inline qint64 BytesReadSoFar() {
  QFile io(QStringLiteral("/proc/self/io"));
  if (!io.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : io.readAll().split('\n')) {
    if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
  }
  return -1;
}
