// Paginor Capture. The simulated camera rig: the program's embedded default camera backend.
#pragma once

#include <QObject>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "camera/Sdk.h"
#include "camera/sim/SimFaults.h"

namespace sim {

// The rig as chosen with --simulate[=KEY=VALUE,...].
struct Options {
  int cameras = 2;   // 0 to 8
  int width = 6000;  // picture size in pixels (landscape)
  int height = 4000;
  double bandwidthMBps = 40;  // transfer rate in MB/s (10^6 bytes); 0 for no limit
  int shutterMs = 250;        // delay from the take-picture command to the picture
  int battery = 75;           // battery level of every camera; above 100: on mains power
  // The shots every camera's card still takes, one fewer for each picture; at 0 a camera refuses
  // the take-picture command (0x84). Negative: the cameras tell nothing of their cards.
  int card = -1;
  // Each picture's serial drawn on its page and the picture encoded anew. When false, a camera
  // encodes its page once and its pictures differ only in their comment (serial included): the
  // rig then costs next to nothing, for benchmarks of the program on the same cores.
  bool stampEachPicture = true;
  sdk::Error failInit = 0;  // SdkInitialize answers this code when not 0
};

// Parses the text after "--simulate=" (may be empty) into options. Answers an empty string on
// success, otherwise a one-line message that names the bad part.
std::string ParseOptions(std::string_view text, Options* out);

// A line of the rig's help: a key of --simulate or a control-channel command, as it is written
// and what it does. The rig parses with the same tables, so the help lists what it takes.
struct HelpLine {
  std::string_view name;     // "cameras", "fail-download"
  std::string_view form;     // "cameras=N", "fail-download N PERCENT"
  std::string_view meaning;  // a short phrase, the default in brackets
};
// The keys of --simulate=KEY=VALUE,..., in the order the rig's messages name them.
std::vector<HelpLine> OptionKeys();
// The commands of the control channel (--sim-control), in the same order.
std::vector<HelpLine> ControlCommands();

// The text of the first comment (COM segment) of a JPEG, or "" when it has none or the bytes are
// not a JPEG. Every rig picture carries "<camera name> #<serial, six digits>" there.
std::string ReadJpegComment(std::string_view jpegBytes);
// The same for a JPEG file; "" when the file cannot be read.
std::string ReadJpegCommentOfFile(const std::string& path);

class RigCameras;

// A rig of simulated cameras that behave as tethered cameras do: sessions, properties with
// allowed-value lists, pictures that arrive as object events after the shutter delay and are
// downloaded at the configured bandwidth, faults injected through the control channel.
//
// Cameras: camera number k (0 for the first camera made, counting on through later plugs) is
// "Virtual Camera A", "B", ... by its number, with serial number "SIM" and k + 1 in five digits.
// Each plug takes the next port ("usb:sim,001", ...), a camera plugged back after an unplug too:
// it is the same camera (its serial, settings and numbering) on another port; the rig keeps
// the last kUnpluggedKept cameras unplugged for that, and an unplugged camera holds no picture
// memory (its next picture is drawn afresh). A camera held by
// another program is listed with its model and port only, its device information's openError
// saying so, and its session refuses to open (kErrCameraHeldElsewhere); a camera told so reports
// no serial number at all, as some bodies do. Camera A has device
// sub-type 0 (no controls to lock); every other camera has sub-type 1, so both ways of opening a
// camera are exercised. Cameras with an even number stand at the left page, with the page's top to
// the right of the picture (a viewer that turns it 270 degrees clockwise shows it upright); odd
// numbers stand at the right page, top to the left (upright after a 90 degree clockwise turn).
//
// Codes: an operation on a camera that was unplugged answers 0x80; one that needs an open
// session (properties, commands) answers 0x2003 without one; an unknown or released reference
// answers 0x61. Opening an open session and closing a closed one succeed. A property write of a
// value outside the property's allowed values answers 0x201C; battery level and AE mode (on the
// mode dial) are read-only and answer 0xA005 to writes. A camera keeps its one reference object
// while it is plugged in, even with no reference left, so its reference stays the same.
//
// Threads: the GUI thread, and the caller's transfer threads for SdkDownload and
// SdkDownloadComplete. Events are posted to the event loop and delivered from it, never from
// inside an SDK call; only the progress callback runs inside SdkDownload, on the thread that
// called it, which sleeps between chunks to keep to the bandwidth; a sleep longer than 100 ms
// asks the callback again (at the same percent) every 100 ms, so that a cancel of a slow transfer
// takes effect within that. Each camera has its own bandwidth, so two cameras' transfers on two
// threads take the time of one. A camera unplugged while its picture travels breaks the transfer
// (0x80). Pictures are encoded ahead on a worker thread.
//
// The rig is two layers: its cameras (RigCameras), and over them the call log and the faults a
// test injects (FaultInjector), through which every call passes.
class SimRig : public QObject, public FaultInjector {
  Q_OBJECT

 public:
  explicit SimRig(const Options& options, QObject* parent = nullptr);
  ~SimRig() override;

  // --sim-control=PATH: commands read from a file or FIFO while the rig runs, one a line. The
  // path is polled every 50 ms; a file that does not exist yet is opened once it appears. Lines
  // already in a plain file are applied too, and then each line appended to it.
  void SetControlPath(const std::string& path);
  // --sim-log=PATH: one line per delivered picture: camera name, serial, byte count, SHA-256.
  // The line is appended when SdkDownloadComplete ends a whole download, as four fields
  // separated by tabs:
  //   <camera name> TAB <serial, decimal> TAB <byte count, decimal> TAB <SHA-256, 64 hex digits>
  // e.g. "Virtual Camera A\t12\t4734120\t9f86d081...". The byte count and digest are of the
  // bytes the stream received.
  void SetLogPath(const std::string& path);

  // Applies one control-channel line ("plug", "unplug 1", ...). Answers an empty string when
  // the line was applied, else a message naming what was wrong; the rig goes on either way.
  // Blank lines and lines starting with '#' are ignored.
  std::string ApplyControlLine(const std::string& line);

  // Cameras unplugged that "plug-back" can bring back: the last ones; an older one is gone for
  // good, so that a rig unplugged and plugged all day holds no more than these.
  static constexpr std::size_t kUnpluggedKept = 8;

  // References handed out and not yet given back (camera lists, camera references, directory
  // items, streams). 0 when a caller released everything it was given.
  int OutstandingReferences() const;
  // Cameras with an open session.
  int OpenSessions() const;
  // Cameras unplugged and kept for "plug-back".
  int UnpluggedCameras() const;
  // The bytes the cameras' pictures hold, plugged in or not: drawn pages, pictures made ahead.
  std::size_t PictureBytes() const;

 signals:
  // A camera was plugged in or removed. Emitted from the event loop.
  void devicesChanged();

 private:
  SimRig(std::unique_ptr<RigCameras> cameras, QObject* parent);

  std::unique_ptr<RigCameras> cameras_;
};

}  // namespace sim
