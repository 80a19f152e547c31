// Paginor Capture. One side of the pair: the camera that shoots the side's pages, its exposure
// and the picture's transfer, its deadline, and what the side's viewer shows. Free of widgets.
//
// What belongs to one side lives here: a per-side feature (the camera's battery and card
// figures, its live view, a page-turn trigger on its side) is a member of this class and its
// signals. What spans both sides (which camera is on which side, the order of a pair, the start
// number, the book, the status line) is the pair's, capture::CaptureSession.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "camera/Sdk.h"
#include "capture/ShotState.h"
#include "tasks/Tasks.h"

class QTimer;

namespace capture {

class CaptureSession;
class Cameras;

// What one side of the window shows. An empty text leaves what is on show as it is.
struct SideState {
  QString caption;     // the viewer's caption: its file, its camera, what the side is doing
  QString pageLabel;   // the "Page N" label, or why the side's last shot failed
  bool warns = false;  // the side's page waits to be retaken
  QString figures;     // its camera's battery and card ("Battery 75% · 412 shots left")
  bool figuresWarn = false;  // a shot of the side may fail for them soon
};

// What the side's camera says of itself, for the figures beside its viewer. Unknown until the
// camera has been asked, which it is while the pair is idle (ReadFigures), never on a shot's way.
struct SideFigures {
  std::optional<int> battery;    // percent; above 100: on mains power
  std::optional<int> shotsLeft;  // the pictures its card (or buffer) still takes
  QString cameraId;              // the camera they were read from
};

// GUI thread, like the pair that owns it; only a picture's transfer runs on a thread of its own
// and posts back here.
class SideController : public QObject {
  Q_OBJECT

 public:
  SideController(CaptureSession& pair, Cameras& cameras, shot::Side side);
  ~SideController() override;

  shot::Side side() const { return m_side; }

  // --- The side's camera, as the pair binds it now ("Invert" as the fields say); empty when the
  // side has none.
  QString CameraId() const;
  QString CameraName() const;
  QString CameraSerial() const;

  // --- Its exposure. Opens the side's camera and gives it the take-picture command for
  // exposure `index` of the pair's shot; the picture comes back as the camera's object event.
  // The deadline runs from the command, before the camera layer answers the call.
  void Fire(std::size_t index);
  // The deadline: how long the side's camera may take from the command to its picture, and the
  // picture to travel, before the side's exposure fails (the pair's SetShotDeadline).
  void StopDeadline();
  bool DeadlineRunning() const;

  // --- Its transfers: the picture of exposure `index` from the camera into the page's file.
  sdk::Error TransferPicture(sdk::DirectoryItemRef item, std::size_t index);
  // Whether exposure `index`'s picture is on its way; what it says if it breaks, when the camera
  // went meanwhile (unless the transfer's own result says otherwise).
  bool Travels(std::size_t index) const;
  void SetCameraGone(std::size_t index, const QString& message);
  int RunningTransfers() const;
  int TransferRecords() const;
  // The file names of the pictures still travelling.
  QStringList TravellingFiles() const;
  // The way out: a picture on its way is given up (its task stops at its next chunk).
  void CancelTransfers();
  // The side's transfer queue stops without waiting: a task still running is left to end on its
  // own (it holds only its record) and posts nothing to the side any more. Answers the files of
  // those left running.
  QStringList AbandonTransfers();

  // --- What the side's viewer shows.
  SideState State() const;
  // The picture the side's viewer shows, as the session last put it there, and the camera that
  // took it.
  const QString& ShownFile() const { return m_shownFile; }
  const QString& ShownCameraId() const { return m_shownCameraId; }
  // `newest`: the page is of the newest pair (not a spread of the strip taken again), which the
  // viewer returns to (ReturnToNewest).
  void ShowPage(const QString& path, const QString& cameraId, bool newest = true);
  const QString& NewestFile() const { return m_newestFile; }
  // The viewer goes back to the newest pair's picture, as it was last shown there.
  void ReturnToNewest();
  const QString& PageLabel() const { return m_pageLabel; }
  // `newest`: the label of the newest pair's page, which ReturnToNewest shows again.
  void SetPageLabel(const QString& label, bool newest = true) {
    m_pageLabel = label;
    if (newest) m_newestLabel = label;
  }
  const SideFigures& Figures() const { return m_figures; }
  // Asks the side's camera, whose session is open as `camera`, for its figures.
  void ReadFigures(sdk::CameraRef camera);

 signals:
  // The side's camera was told to shoot `fileName`.
  void fired(const QString& fileName);
  // The side's picture is travelling: that far.
  void progress(int percent);
  // The side's picture is in its file: the viewer shows it.
  void pageSaved(const QString& path);

 private:
  struct Transfer;

  void StartDeadline();
  static sdk::Error OnDownloadProgress(std::uint32_t percent, void* context, bool* cancel);
  // The one place a transfer's task is started; it ends by posting EndTransfer.
  bool StartTransferTask(const std::shared_ptr<Transfer>& transfer);
  void PictureReceived(std::uint64_t serial);
  void EndTransfer(std::uint64_t serial);
  void ShowTransferProgress(std::uint64_t serial, int percent);
  Transfer* TransferOf(std::size_t index) const;
  QString TransferFailure(const Transfer& transfer) const;
  void OnDeadline();

  CaptureSession& m_pair;
  Cameras& m_cameras;  // the pair's: the side asks them for its camera
  const shot::Side m_side;
  QTimer* m_deadline = nullptr;

  // The pictures travelling now, by serial, and the queue their tasks run on.
  std::map<std::uint64_t, std::shared_ptr<Transfer>> m_transfers;
  std::unique_ptr<tasks::Queue> m_transferQueue;
  std::uint64_t m_transferSerial = 0;
  int m_downloadPercent = -1;  // of the side's picture on its way; negative while none travels

  QString m_pageLabel;
  QString m_shownFile;      // the picture the side's viewer shows
  QString m_shownCameraId;  // and the camera that took it
  QString m_newestFile;     // the newest pair's picture of the side
  QString m_newestCameraId;
  QString m_newestLabel;
  SideFigures m_figures;
};

}  // namespace capture
