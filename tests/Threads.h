// Paginor Capture tests. The threads of the test's own process, by name.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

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
