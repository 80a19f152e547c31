// Paginor Capture benchmarks. The process's resident memory.
#pragma once

#include <QByteArray>
#include <QFile>

// VmRSS of /proc/self/status, in KiB; 0 where it cannot be read.
inline long ResidentKb() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  }
  return 0;
}
