// Paginor Capture. Runs the page checks on each saved page on a lane of its own, at a low
// priority, so that they never delay a shot, and reports what it found back on the thread that
// made it.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "capture/PageChecks.h"
#include "capture/ShotState.h"
#include "tasks/Tasks.h"

namespace capture {

// What the checks found on one page. The names are the journal's: "blurred", "dark",
// "bright", "same".
struct PageFindings {
  QString path;  // the page's file
  QString file;  // its name
  int page = 0;  // its number
  shot::Side side = shot::Side::kLeft;
  QStringList names;  // empty: nothing found
  QString sameAs;     // for "same": the name of the page it repeats
  // Which check of the file this is (the session's own count), and the hash of the page it was
  // asked for (empty where the session knows none): a page shot again before its check
  // reported must not take the old picture's findings.
  std::uint64_t serial = 0;
  QByteArray sha256;
  // What the page measured (the journal keeps it, so that a book opened again is judged against
  // its own pages from the first page on); not valid when the page could not be decoded.
  checks::Measures measures;
  bool Any() const { return !names.isEmpty(); }
};

// The text a caption shows for the findings: "Check: blurred?", "Check: same as 0035?",
// "Check: blurred? dark?"; empty for none.
QString FindingsText(const PageFindings& findings);

class PageCheckRunner : public QObject {
  Q_OBJECT

 public:
  explicit PageCheckRunner(QObject* parent = nullptr);
  ~PageCheckRunner() override;

  // The thresholds for the pages checked from now on.
  void SetThresholds(const checks::Thresholds& thresholds);
  checks::Thresholds Thresholds() const;

  // A page was saved and counted. `pair` ties the two pages of one new spread together (the
  // spread is compared with the spread before it); 0 for a page shot alone (a replace), which
  // is judged on its own. The file is only read.
  // `serial` and `sha256` are handed back in the findings.
  void Check(std::uint64_t pair, shot::Side side, int page, const QString& path,
             std::uint64_t serial = 0, const QByteArray& sha256 = {});
  // Called on the checks' thread with each page's findings, before they are reported (the
  // journal's checks line).
  void SetSink(std::function<void(const PageFindings&)> sink);
  // A new sitting: the running medians and the previous spread are forgotten.
  void Reset();
  // The measures of pages of `folder` known from before (a book's journal), oldest first: the
  // medians start from them, as if those pages had been checked in this sitting.
  struct Known {
    shot::Side side = shot::Side::kLeft;
    checks::Measures measures;
  };
  void Remember(const QString& folder, std::vector<Known> pages);
  // Pages queued or being checked.
  int Queued() const;
  // Pages the checks decoded themselves, and pages they measured on the grey of the viewer's
  // decode of them (decode::TakeGrey).
  int OwnDecodes() const;
  int SharedDecodes() const;
  // While held, a page's check, once measured, waits before it reports: tests hold it to see a
  // page shot again between the two. Holding() tells that a check waits so.
  void SetHeld(bool held);
  bool Holding() const;

 signals:
  // A page's findings; a page of a spread found the same as the one before is reported again
  // with "same" once its partner is checked.
  void checked(const capture::PageFindings& findings);

 private:
  struct Job {
    std::uint64_t pair = 0;
    shot::Side side = shot::Side::kLeft;
    int page = 0;
    QString path;
    bool reset = false;
    std::uint64_t serial = 0;
    QByteArray sha256;
    std::shared_ptr<const std::vector<Known>> known;  // with `path`, the folder they are of
  };
  // What the checks' lane works on, shared with its tasks: a check still running when the runner
  // goes holds nothing of the runner's.
  struct State;
  void Post(const Job& job);
  static void Process(State& state, const Job& job, tasks::Run& run, PageCheckRunner* self);

  std::shared_ptr<State> m_state;
  tasks::Queue m_lane;
};

}  // namespace capture

Q_DECLARE_METATYPE(capture::PageFindings)
