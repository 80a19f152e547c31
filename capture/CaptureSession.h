// Paginor Capture. The capture session: the pair over its two sides. The shot (left before
// right), the start number, the book, the page checks, timed capture, and what the window shows.
// Its cameras (the listing, which camera is on which side, the one session open) are its
// capture::Cameras; each side's own part (its exposure, transfer, deadline and viewer) is its
// capture::SideController. Free of widgets.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "camera/CameraModel.h"
#include "camera/Sdk.h"
#include "capture/Book.h"
#include "capture/Cameras.h"
#include "capture/Clock.h"
#include "capture/Flags.h"
#include "capture/PageCheckRunner.h"
#include "capture/ShotState.h"
#include "capture/SideController.h"
#include "capture/Statistics.h"
#include "capture/TimedCapture.h"

class QTimer;

namespace capture {

// The window's fields as they stand at the moment the session asks: it asks when a shot starts,
// when a page moves the start number on, and when timed capture's countdown starts.
struct Fields {
  QString folder;                        // the target folder as typed
  QString start;                         // the start number as typed
  std::function<QString(int)> pageName;  // the file name of page n under the name fields
  bool invert = false;                   // "Invert": the second camera shoots the left page
  bool timed = false;                    // "Timed Capture" is checked
  int interval = 0;                      // its seconds
};

// Everything the window shows of the session, as one value. Texts left empty leave what is on
// show as it is (the template's first texts, or the figures until the next counted page).
struct State {
  bool busy = true;  // no camera, or a shot in flight: Enter and Capture start nothing
  bool inFlight = false;
  bool pending = false;
  QString title;
  bool titleWarns = false;  // the title names a page that waits to be retaken
  QString status;
  bool progressShown = false;
  int progress = 0;
  bool stopShown = false;   // timed capture's Stop button
  QStringList cameraRows;   // the camera list's rows; empty until the cameras were listed
  std::array<SideState, 2> sides;
  QString totalPages, pagesPerHour, totalTime;
  QString sittingRate;  // the pages per hour of the whole sitting, beside the last 20 seconds'
};

// One owner of everything a shot is made of. Commands come in as calls; what happens goes out as
// signals and as State(). Message boxes are never shown from inside a change of state: their
// texts go out through message() once the change is complete.
//
// Threads: everything here runs on the thread that made the session (the GUI thread), except
// each picture's transfer, which runs on a thread of its own (download, then the file's commit)
// that touches only its own record and posts its progress and its end back to its side.
// A spread shot before: its folder, its left page's number and its pages' names.
struct Spread {
  QString folder;
  int firstPage = 0;
  QString left, right;
};

class CaptureSession : public QObject {
  Q_OBJECT

 public:
  // What the way out gives a picture on its way, and then its cancel: together with the window's
  // own end, the program is gone within the grace and a second.
  static constexpr std::chrono::milliseconds kCloseGrace{10000};
  static constexpr std::chrono::milliseconds kCancelWait{500};

  // The session's timers, by their ids (IsTimerRunning).
  enum TimerId : int {
    kCountdownTimer = 1,   // timed capture's countdown second
    kNextCameraTimer = 2,  // the next camera of a pair shot one at a time, from the event loop
    kListingTimer = 3,     // the listing again 100 ms after a device change
    kRateTimer = 4,        // the pages-per-hour figure
    kFiguresTimer = 5,     // the cameras' figures read again while the pair is idle
  };
  // The figures are read this long after a shot is over (and at the start), and again this often
  // while nothing is shot.
  static constexpr int kFiguresAfterMs = 1000;
  static constexpr int kFiguresEveryMs = 60000;
  static constexpr int kFiguresRetries = 3;  // soon reads of a camera that told no figure yet
  // What a picture is taken to need on the disk before the first one is saved, and what the
  // disk must keep free besides (the journal, the manifest); the status line warns once the
  // folder's disk holds fewer than kFewPagesLeft more pages.
  static constexpr qint64 kPictureEstimate = 40'000'000;
  static constexpr qint64 kFolderReserve = 16'000'000;
  static constexpr qint64 kFewPagesLeft = 200;

  explicit CaptureSession(sdk::ICameraSdk& sdk, QObject* parent = nullptr);
  ~CaptureSession() override;

  // Where the session reads the window's fields; without one, it reads empty fields.
  void SetFields(std::function<Fields()> fields) { m_fields = std::move(fields); }
  void SetClock(Clock clock) { m_clock = std::move(clock); }
  // How long a camera may take from the take-picture command to its picture, and a picture to
  // travel, before the exposure counts as failed.
  void SetShotDeadline(int milliseconds) { m_shotDeadlineMs = milliseconds; }
  // The length of a second of timed capture's countdown; the soak shortens it.
  void SetCountdownSecond(int milliseconds);
  // Where the session learns the bytes free on the disk of a folder (nothing: not known); the
  // disk's own by default, a test's own source in tests.
  using FreeSpace = std::function<std::optional<qint64>(const QString& folder)>;
  void SetFreeSpace(FreeSpace freeSpace) { m_freeSpace = std::move(freeSpace); }

  // --- Commands
  // Starts the camera layer and lists the cameras; they are the pair from now on.
  void Initialize();
  // A shot command: the next pair, the test shot, a replace. A page that failed before is
  // retaken instead (and the rest of its shot goes on); during a shot nothing starts.
  void Start(shot::Command command);
  // Timed capture's shot: the kind the last sequence command chose.
  void StartSequence() { Start(m_lastSequence); }
  // Takes a spread shot before again under its own names (a double replace, or one side's
  // replace): the start number stays, no page of another spread is touched. A pending page is
  // retaken first, as by any shot command.
  void ReshootSpread(shot::Command command, const Spread& spread);
  // The book's last spread lacks its page `fileName` (number `page`) on `side` (a stop while the
  // pair was on its way): it waits to be taken, as a failed page does, and the next shot command
  // takes it first, with the side's camera.
  void ResumeMissingPage(const QString& folder, shot::Side side, int page, const QString& fileName);
  // The spread of the first open flag (in the flags' order: the lowest page first) taken again
  // (F8); F8 again takes the next one once that spread's flagged pages are counted again.
  void ReshootFlagged();
  // The spread of the page at `path`, flagged, taken again as F8 takes it.
  void ReshootFlagged(const QString& path);
  // Capture > Shoot Target: a pair of the colour or grey target into the open book, one picture
  // per camera, under the names of the pair after the book's last ("T001-L.JPG",
  // "T001-R.JPG"), with every guard of a shot; a side that fails waits to be retaken as a page
  // does. Journaled as targets once both are saved, never as pages: the start number, the page
  // labels, the figures and the page checks do not see them.
  void ShootTarget();
  // The book the pages go into: each page saved gets its journal line before it counts, and
  // what the checks find is journaled too. Null: a plain folder, without a journal.
  void SetBook(std::shared_ptr<book::Book> book);
  const std::shared_ptr<book::Book>& CurrentBook() const { return m_book; }
  // The page checks' thresholds, and which checks run.
  void SetCheckThresholds(const checks::Thresholds& thresholds);
  checks::Thresholds CheckThresholds() const;
  // The open flags: the pages found wanting, each until it is counted again.
  const FlagList& Flags() const { return m_flags; }
  // The spread F8 takes next, if any page is flagged.
  std::optional<Spread> NextFlagged() const;
  // The spread a flagged page belongs to, as F8 takes it.
  Spread SpreadOf(const Flag& flag) const;
  // Retakes the pending page, if there is one.
  void Retake();
  // The operator's answer to askedToShootOver(): yes shoots the pair over the pages there, and
  // every pair after it until the start number or the folder is changed by hand.
  void AnswerShootOver(bool yes);
  // The operator's answer to askedForSides(): the camera, as the question named it, that shoots
  // the left page; the other one shoots the right page. An answer that names no camera of the
  // question open now (a later listing changed the pair) changes nothing.
  void AnswerSides(const QString& leftCamera);
  // The operator gives up the pending page(s): they are not taken, a page of the shot that was
  // saved counts, and the start number moves past the shot when any page of it was saved.
  void GiveUpPending();
  // The operator goes on with the cameras connected now (Refresh): a side whose camera is not
  // connected is freed for another camera. A page pending stays pending.
  void AcceptCameras();
  // The cameras the sides were bound to in an earlier run, by identity (slot 0, slot 1; "Invert"
  // chooses which slot shoots the left page), for before Initialize(); and the binding now, to
  // remember it.
  void SetRememberedPair(const QStringList& identities);
  QStringList Pair() const { return {m_cameras.Pair()[0], m_cameras.Pair()[1]}; }
  // A camera was plugged in or removed: lists now, and once more 100 ms later.
  void DevicesChanged();
  // Both cameras of a pair fire at the same moment, from the next pair on.
  void SetShootTogether(bool together) { m_shootTogether = together; }
  bool ShootsTogether() const { return m_shootTogether; }
  // End: the running countdown goes on to its end, and no shot follows it (the window unchecks
  // "Timed Capture").
  void StopTimedCapture();
  // The camera settings window is about to open (its own session replaces ours: the next shot
  // opens ours again) and has closed. The countdown holds while it is open.
  sdk::Error CloseCameraSession();
  void HoldCountdown();
  void ReleaseCountdown();
  void ResetStatistics() { m_stats.Reset(); }
  // A text of the window's own for the status line (the folder's pages, a remembered folder).
  void Note(const QString& status);
  // The one way out, for Close, Exit and the end of the window: every timer stops, no camera
  // fires any more, and a picture on its way gets `grace` to be saved whole while the status line
  // says so; then it is cancelled, and waited for kCancelWait more. Answers how many transfers
  // were still running after that (their threads are left to end on their own, holding what
  // they use). Calling it again does nothing more.
  int Shutdown(std::chrono::milliseconds grace = kCloseGrace);
  // What becomes of the pages of the shot not saved (pending, or still awaited) if the program
  // ends now, one sentence each ("0003.JPG was not taken: it is taken first when the book is opened
  // again."); empty when none waits.
  QString PendingAtExit() const;
  bool IsShutDown() const { return m_shutDown; }

  // --- What the window shows and tests read
  State state() const;
  bool IsBusy() const { return m_cameras.Count() == 0 || m_shot.InFlight(); }
  const shot::ShotState& Shot() const { return m_shot; }
  // Each side's own part: its camera, exposure, transfer, deadline and viewer.
  SideController& Side(shot::Side side) { return *m_sides[side == shot::Side::kRight]; }
  const SideController& Side(shot::Side side) const { return *m_sides[side == shot::Side::kRight]; }
  // The name of the pair's camera that the next shot fires for the side, with "Invert" as the
  // fields say now; empty when the pair has no camera there.
  QString SideCameraName(shot::Side side) const { return Side(side).CameraName(); }
  // Its serial number; empty when it has none or there is no camera there.
  QString SideCameraSerial(shot::Side side) const { return Side(side).CameraSerial(); }
  // The picture the side's viewer shows, as the session last put it there.
  QString ShownFile(shot::Side side) const { return Side(side).ShownFile(); }
  // The viewers come back to the newest pair (Escape, after a spread chosen in the strip, even
  // one taken again meanwhile): ShownFile names its pictures again.
  void ShowNewestPair();
  const stats::CaptureStatistics& Statistics() const { return m_stats; }
  bool IsSessionOpen() const { return m_cameras.IsSessionOpen(); }
  unsigned CameraCount() const { return m_cameras.Count(); }
  // Whether the timer of that id (TimerId) runs.
  bool IsTimerRunning(int timerId) const;
  // Transfers whose threads are still running.
  int RunningTransfers() const;
  // The transfers' records the sides hold: running, or ended with their threads not joined.
  int TransferRecords() const;
  // The cameras the session keeps a record of (see Cameras::Forget).
  int KnownCameras() const { return m_cameras.Known(); }

 signals:
  // The state changed: the window draws it again.
  void changed();
  // A message box to show; the change that caused it is complete.
  void message(const QString& text);
  // A pair would write over pages already in the folder: the window asks the operator (No by
  // default) and answers through AnswerShootOver().
  void askedToShootOver(const QString& text);
  // Both sides were bound afresh to cameras known by their ports only, which nothing in the
  // cameras tells apart: the window asks the operator which of `cameras` (each named by its
  // model and port) shoots the left page, and answers through AnswerSides(). No shot starts
  // until then.
  void askedForSides(const QString& text, const QStringList& cameras);
  // The session moved the start number: the window writes it into its field at once.
  void startNumberSet(int value);
  // A camera was told to shoot the side's page.
  void fired(shot::Side side, const QString& fileName);
  // The side's picture is travelling: that far.
  void progress(shot::Side side, int percent);
  // The side's picture is in its file: the viewer shows it.
  void pageSaved(shot::Side side, const QString& path);
  // The page counts now: every page before it is saved.
  void pageCounted(shot::Side side, const QString& fileName);
  // The side's exposure failed; its page is pending (a test shot is simply over).
  void exposureFailed(shot::Side side, const QString& fileName, const QString& text);
  // Nothing of the shot is awaited any more: it is complete, or its failed pages are pending.
  void settled();
  // The cameras listed changed.
  void camerasChanged();
  // The page checks looked at a saved page (findings empty: nothing found). A page of a spread
  // found the same as the one before is reported again with "same".
  void pageChecked(const capture::PageFindings& findings);
  // The open flags changed (a page was flagged, or a flagged page counted again, or a book's
  // flags were read at its opening).
  void flagsChanged();
  // A target pair's line is in the journal of the book in `folder`.
  void targetsRecorded(const QString& folder, int number);

 private:
  // A side reads the pair's shot and settings (its camera it asks of the pair's Cameras), and
  // reports back through the calls below (FailExposure, OnPictureReceived, TransferEnded,
  // ShowProgress), always inside a Change.
  friend class SideController;
  class Change;

  // What a page's transfer writes into the book once its file is committed: the page's journal
  // line, and the cameras line before it when the pair changed. No book: a plain folder.
  struct PageJournal {
    std::shared_ptr<book::Book> book;
    book::PageRecord record;
    std::optional<std::array<book::Camera, 2>> cameras;
  };
  // How a side's transfer ended, for the shot.
  struct TransferEnd {
    std::size_t index = 0;
    sdk::Error result = sdk::kOk;
    QString failure;  // what the box says when the transfer broke
    QString journalFailure;
    bool camerasUnwritten = false;  // the cameras line that went before the page failed too
    QString path;
    QByteArray sha256;
  };

  // Lists the cameras and says what changed.
  void ListCameras(bool accept);
  // Says why no shot may start now; asks the operator again when it is the sides' question.
  void SayCamerasProblem();
  // Asks the sides' question.
  void AskSides();
  // The cameras the shot and the viewers still name, for forgetting the others.
  std::vector<QString> NamedCameras() const;

  // A book opened: its last spread goes to the viewers, for the operator to compare with the
  // book on the cradle, and the labels name its pages.
  void ShowLastSpread();

  // The shot.
  bool OwnShotMayStart();
  shot::Plan PlanFor(shot::Command command, int start, const QString& folder,
                     const std::function<QString(int)>& pageName, const Fields& f) const;
  void OnPageChecked(const PageFindings& findings);
  // The checks of the book opened start from what its journal says its pages measured.
  void RememberMeasures(const std::vector<book::PageRecord>& pages);
  // The number of the target pair after the book's last (journaled, or shot this sitting).
  int NextTargetNumber() const;
  // Both pictures of a target pair are saved: their line goes into the book on the targets'
  // lane, which hashes them.
  void RecordTargets(const shot::Plan& plan);
  bool RefuseShot(shot::Command command);
  bool RefuseReplace(const shot::Plan& plan);
  bool RefuseAcrossSpread(const shot::Plan& plan);
  // Refuses names the folder cannot take, and pages its disk has no room for (RefuseSpace).
  bool RefuseNames(const shot::Plan& plan, const std::vector<std::size_t>& exposures);
  bool RefuseSpace(const shot::Plan& plan, const std::vector<std::size_t>& exposures);
  // The bytes a picture is taken to need: the largest of the last ones saved.
  qint64 PictureBytes() const;
  // The pages the folder's disk still has room for; nothing when it is not known.
  std::optional<qint64> PagesLeft(const QString& folder) const;
  // The cameras' figures: each side's camera is asked while the pair is idle.
  void ReadFigures();
  bool AskBeforeShootingOver(const shot::Plan& plan, const Fields& fields);
  QString PendingStatus() const;
  QString ExposureError(std::size_t index, sdk::Error code, bool taken) const;
  void RetakePending();
  void FireDue();
  void FailExposure(std::size_t index, const QString& message, bool focusFailure = false);
  void SettleShot();
  void StopDeadlines();
  void OnCountdownTick();
  void ArmCountdown();
  void DisarmCountdown();
  bool AdjustStartNumber(int step);
  std::optional<std::size_t> AwaitedFrom(const QString& cameraId) const;

  // Transfers.
  static sdk::Error OnObjectEvent(sdk::Event event, sdk::BaseRef object, void* context);
  static sdk::Error OnCameraStateEvent(sdk::Event event, std::uint32_t param, void* context);
  static sdk::Error OnPropertyEvent(sdk::Event, sdk::PropertyId, std::uint32_t, void*);
  // The journal lines the picture of exposure `index` brings with it.
  PageJournal JournalFor(std::size_t index);
  // What the sides' transfers tell the shot.
  void OnPictureReceived(std::size_t index);
  void TransferEnded(const TransferEnd& end);
  void ShowProgress(int percent);
  void CompleteTransfer(const QString& path, std::size_t index, const QByteArray& sha256);
  void CountPage(const shot::Exposure& e, bool inBook);
  void OnCameraShutdown(const Cameras::Link& link);
  // Whether the picture of exposure `index` is on its way.
  bool Travels(std::size_t index) const;
  void EndExposure(std::size_t index, const QString& message);
  // Waits, running the event loop, until no transfer runs or the deadline passes.
  void WaitForTransfers(std::chrono::milliseconds limit);

  // What the window shows.
  void Say(const QString& text) { m_messages.push_back({text, Message::kBox, {}}); }
  void Flush();

  sdk::ICameraSdk& m_sdk;
  std::function<Fields()> m_fields;
  Clock m_clock = SystemSeconds;
  int m_shotDeadlineMs = 35000;  // a backstop behind the camera layer's own deadline

  // The cameras: as listed, the pair the pages are shot with, the one open.
  Cameras m_cameras;

  // The shot.
  shot::ShotState m_shot;
  shot::Command m_lastSequence = shot::Command::kDoubleShoot;  // what timed capture shoots
  bool m_spreadReshoot = false;  // the running or pending shot takes a spread of the strip again
  bool m_shootTogether = false;
  QString m_failureStatus;  // what the status line says of the last failure
  // The pair the operator agreed to shoot over pages already there: the folder and the start
  // number it holds for (the session moves the number on with its pages); none while empty.
  QString m_shootOverFolder;
  int m_shootOverStart = 0;
  shot::Command m_askedCommand = shot::Command::kDoubleShoot;
  TimedCapture m_timed;
  stats::CaptureStatistics m_stats;
  bool m_shutDown = false;
  bool m_holdCountdown = false;  // the countdown ran when the settings window opened

  // The two sides, left and right (by shot::Side).
  std::array<SideController*, 2> m_sides{};

  // What the window shows of the pair; see State (each side shows its own SideState).
  QString m_title, m_status;
  bool m_progressShown = false;
  int m_progress = 0;
  bool m_stopShown = false;
  QString m_totalPagesText, m_rateText, m_sittingRateText, m_totalTimeText;

  // The page checks: their thread, the spread being shot (0: none to compare), what they found
  // on the pages lately saved (by path), and the open flags.
  PageCheckRunner* m_checks = nullptr;
  std::uint64_t m_spreadSerial = 0;
  std::uint64_t m_checkedSpread = 0;
  std::map<QString, PageFindings> m_findings;
  FlagList m_flags;
  // Each check asked for is numbered; the latest of each page (by path) is the only one whose
  // findings count: the findings of a picture written over since are stale.
  std::uint64_t m_checkSerial = 0;
  std::map<QString, std::uint64_t> m_latestCheck;
  // The hash of each page saved and not counted yet (a book's pages have one), by path.
  std::map<QString, QByteArray> m_savedHashes;

  // The book, the cameras its journal last names on each side, and which exposures of the
  // running shot are retakes of a failed page.
  std::shared_ptr<book::Book> m_book;
  std::shared_ptr<book::Book> m_shotBook;  // the book the running or pending shot began in
  std::optional<std::array<book::Camera, 2>> m_journaledCameras;
  std::vector<bool> m_retaken;
  QString m_checkNote;  // a finding the status line names once the running shot is over
  // A camera that sends more than the JPEG of a shot, named once a sitting; the note waits for
  // the shot to settle.
  QStringList m_formatNoted;
  QString m_formatNote;

  // Message boxes wait here until the change that caused them is complete.
  struct Message {
    QString text;
    enum Kind { kBox, kShootOver, kSides } kind;
    QStringList choices;  // the sides' question's cameras
  };
  std::deque<Message> m_messages;
  int m_depth = 0;  // changes under way; the outermost one's end flushes

  std::array<QTimer*, 6> m_timers{};  // index = TimerId
  FreeSpace m_freeSpace;
  std::deque<qint64> m_pictureSizes;  // of the last pictures saved
  int m_figuresRetries = 0;           // reads in a row that found a camera without figures
  bool m_figuresHeld = false;         // the settings window has the cameras

  // The target pairs: the book and the number of the last one shot this sitting (its line may
  // still be on its way), and the lane their lines are written on.
  QString m_lastTargetFolder;
  int m_lastTarget = 0;
  std::unique_ptr<tasks::Queue> m_targetLane;
};

}  // namespace capture
