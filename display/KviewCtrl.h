// Paginor Capture. The image viewer widget of the page viewers.
#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>
#include <atomic>
#include <map>
#include <memory>

#include "display/ViewMath.h"
#include "tasks/Tasks.h"

class QLabel;
class QScrollArea;
class QTimer;

namespace viewer {
class Canvas;
struct DecodeResult;
}  // namespace viewer

// Shows one picture file, fitted or zoomed, turned by quarter turns. A setting stays in force
// until it is put again; a change becomes visible with Refresh.
//
// All members are called on the GUI thread and return at once: the picture is decoded on a
// worker thread at the size it is drawn at (JPEG DCT scaling), turned after scaling, and put on
// screen when it is ready. A newer Refresh overtakes a decode still running, whose result is
// dropped. Until the new picture is ready the previous one stays on screen. A file that can't
// be read shows an empty view.
//
// Zoom pairs apply while both fit flags are off, at the scale viewmath::ZoomPercent gives them
// ((1,3) 30%, (1,2) 50%, (1,1) 100%, (2,1) 150%, (3,1) 200%). Rotation is clockwise. A picture
// shown smaller than its file is held at the size it is drawn; an enlarged one is held at full
// size and enlarged as it is painted. At actual size and enlarged, a picture larger than the view
// is read and held only around the part the view shows (a quarter of the view on every side),
// and read again when the view scrolls off it; meanwhile the part not yet read shows the
// background. The view scrolls (scroll bars, wheel, dragging) when the picture is larger than
// the view. After a resize the picture is drawn rescaled at once and decoded again at the new
// size once resizing pauses.
//
// Focus check: a click on the picture shows it at actual size (100%) centred on the clicked
// point, whatever the settings put; a second click goes back to them. Dragging pans and the
// wheel scrolls without ending it. A Refresh that brings another file, a rewritten file or
// other fit or zoom settings ends it too. The viewer never takes the keyboard.
//
// A caption can stand in the view's top-left corner, over the picture's margin: a few short
// lines, never reaching the view's centre.
class CKviewctrl1 : public QWidget {
  Q_OBJECT

 public:
  explicit CKviewctrl1(QWidget* parent = nullptr);
  ~CKviewctrl1() override;

  // The queue the viewers decode their pictures on, a few at once. It is not Qt's global pool:
  // Qt's painting hands parts of its larger fills to that one, and a paint of the window must not
  // wait there behind a decode.
  static tasks::Queue& DecodeQueue();

  // The file to show at the next Refresh: a full path, or one relative to the current directory
  // at the time of that Refresh.
  void SetImageFile(const QString& path);
  // Brings the view up to the settings put so far. A file rewritten since it was shown is read
  // again; a Refresh that changes neither the file nor a setting starts no work.
  void Refresh();
  void SetFitWidth(bool fit);
  void SetFitHeight(bool fit);
  void SetRotation(int quarterTurns);  // 0, 1, 2, 3 for 0, 90, 180, 270 degrees clockwise
  void SetZoomIn(short value);
  void SetZoomOut(short value);
  // Options the windows put that do nothing to the picture: each is kept as put (0 until then)
  // and can be read back. Named after what puts them; the numbers are their ids.
  enum class Option : int {
    kFitPageMark = 19,      // put to 5 by "Fit Page" and by Show grid
    kNewPictureFlag = 62,   // put to 1 after each new picture (and each resize of a page viewer)
    kNewPictureLevel = 64,  // put to 255 likewise
    kNewPictureMode = 73,   // put to 2 likewise, by the main window only
    kGridMark = 77,         // put to 2 by Show grid
  };
  void SetOption(Option option, int value);

  // The caption's text; empty hides it. During the focus check the caption says so in a line of
  // its own below the text.
  void SetCaption(const QString& text);
  QString Caption() const { return m_captionText; }
  // A caption that warns (a page waits to be retaken) stands out in the warning colour.
  void SetCaptionWarning(bool warning);
  bool CaptionWarns() const { return m_captionWarns; }
  // The caption's place in the viewer; empty when hidden.
  QRect CaptionRect() const;

  // Whether the focus check shows the picture at actual size.
  bool IsFocusCheck() const { return m_focusCheck; }
  // Starts the focus check centred on `point`, in the picture's on-screen coordinates (those of
  // the canvas), or ends a running one; what a click on the picture does.
  void ToggleFocusCheck(QPoint point);

  QString ImageFile() const { return m_imageFile; }
  bool FitWidth() const { return m_fitWidth; }
  bool FitHeight() const { return m_fitHeight; }
  int Rotation() const { return m_rotation; }
  short ZoomIn() const { return m_zoomIn; }
  short ZoomOut() const { return m_zoomOut; }
  int OptionValue(Option option) const;

  // What is on screen, for tests and benchmarks.
  // The absolute path of the picture on screen; empty when none is.
  QString DisplayedFile() const;
  // The size the picture is drawn at, turned; empty when no picture is on screen.
  QSize DisplayedImageSize() const;
  // The picture as held, turned: at the drawn size when reduced, at full size when enlarged.
  // At full size (actual size or enlarged) only the part around the view is held when the whole
  // picture is larger than that.
  QImage DisplayedImage() const { return m_image; }
  // Where the held picture is drawn, in the coordinates of the whole drawn picture (its top left
  // at 0,0); empty when no picture is on screen.
  QRect HeldArea() const;
  // True while the decode of the last Refresh or resize is still running.
  bool IsDecoding() const { return m_decoding; }

 signals:
  // A picture from a file other than the last one announced (another path, or the same path
  // rewritten) has been decoded and is on screen. A Refresh from its handler that changes no file
  // shows the same picture and raises no newPictureShown again.
  void newPictureShown();
  // The view's size has changed.
  void viewResized();
  // A decode has finished and its picture, or nothing for a file that can't be read, is on
  // screen. Raised after newPictureShown.
  void pictureShown();
  // The focus check started or ended.
  void focusCheckChanged(bool on);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // What identifies the content of a file, so that a picture rewritten under the same name is
  // read again and an unchanged one is not.
  struct FileStamp {
    bool exists = false;
    qint64 size = 0;
    qint64 modified = 0;  // ms since the epoch
    qint64 changed = 0;   // metadata change, which a rename over the file also moves
    bool operator==(const FileStamp&) const = default;
  };
  // Everything a decode depends on.
  struct Request {
    QString file;
    FileStamp stamp;
    viewmath::ViewSettings settings;
    QSize view;
    int scrollBarExtent = 0;
    QRect region;  // the part of the drawn picture to hold when it is read at full size
    bool operator==(const Request&) const = default;
  };

  static FileStamp StampOf(const QString& file);
  Request CurrentRequest() const;
  void Update();
  void StartDecode(const Request& request);
  void CancelDecode();
  void OnDecoded(const viewer::DecodeResult& result);
  void Relayout();
  void PlaceCaption();
  void ShowCaption();
  // The settings the picture is drawn with: those of the last Refresh, or actual size during the
  // focus check.
  viewmath::ViewSettings Effective() const;
  void OnScrolled();
  // The part of the drawn picture that the view shows, and that part with a margin around it.
  QRect VisibleRect() const;
  QRect WantedRegion() const;
  bool HeldCoversView() const;
  QSize ViewSize() const;
  int ScrollBarExtent() const;

  QString m_imageFile;
  bool m_fitWidth = false;
  bool m_fitHeight = false;
  int m_rotation = 0;
  short m_zoomIn = 1;
  short m_zoomOut = 1;
  std::map<Option, int> m_options;

  // The file and settings of the last Refresh.
  QString m_appliedFile;
  FileStamp m_appliedStamp;
  viewmath::ViewSettings m_applied;

  // The picture on screen and where it came from. m_shownFile is kept for a file that could not
  // be read too, so that an unchanged unreadable file is not read again and again.
  QImage m_image;
  // Where m_image lies in the whole picture as decoded and turned.
  QRect m_heldPart;
  QSize m_heldWhole;
  QString m_shownFile;
  FileStamp m_shownStamp;
  QSize m_shownSource;  // the picture's size in its file
  int m_shownRotation = 0;
  QString m_announcedFile;
  FileStamp m_announcedStamp;

  // Decodes: only the one of generation m_generation may reach the screen. Workers share the
  // counter to notice that they have been overtaken and stop early.
  std::shared_ptr<std::atomic<int>> m_latest;
  QList<tasks::Task> m_decodes;  // waited for when the widget goes
  int m_generation = 0;
  bool m_decoding = false;
  Request m_decodingRequest;

  // Focus check: on, and the point to centre on (fractions of the picture's width and height)
  // until the first layout at actual size has centred it.
  bool m_focusCheck = false;
  bool m_focusCentrePending = false;
  QPointF m_focusCentre;
  bool m_fitOrZoomPut = false;  // a fit or zoom setting was put since the last Refresh

  QScrollArea* m_scroll = nullptr;
  viewer::Canvas* m_canvas = nullptr;
  QLabel* m_caption = nullptr;
  QString m_captionText;
  bool m_captionWarns = false;
  QTimer* m_resizeTimer = nullptr;
};
