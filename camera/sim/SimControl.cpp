// Paginor Capture. The simulated rig's control channel and picture log.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "camera/sim/SimCameras.h"
#include "camera/sim/SimInternal.h"
#include "camera/sim/SimParse.h"
#include "camera/sim/SimPicture.h"
#include "camera/sim/SimRig.h"

namespace sim {
namespace {

constexpr int kPollMs = 50;
constexpr std::size_t kLongestLine = 4096;
// A blur that a person sees at once in a 24 MP picture, and light at 40%, a lamp gone out.
constexpr long long kDefaultBlurRadius = 8;
constexpr double kDefaultDarkFactor = 0.4;

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A command's words: its name, the arguments it needs, then those it may take.
struct Form {
  HelpLine help;
  std::size_t arguments;
  std::size_t optional = 0;
};

const Form kForms[] = {
    {{"plug", "plug", "connects another camera"}, 0},
    {{"plug-back", "plug-back", "brings back the camera unplugged last"}, 0},
    {{"unplug", "unplug N", "removes camera N"}, 1},
    {{"hold", "hold N", "another program holds camera N"}, 1},
    {{"release", "release N", "the other program lets camera N go"}, 1},
    {{"no-serial", "no-serial N", "camera N tells no serial number from now on"}, 1},
    {{"focus-fail", "focus-fail N", "camera N's next shot fails to focus"}, 1},
    {{"memory-full", "memory-full N", "camera N's next shot ends without a picture"}, 1},
    {{"shutdown", "shutdown N", "camera N shuts down and closes its session"}, 1},
    {{"fail-download", "fail-download N PERCENT", "camera N's next download breaks off there"}, 2},
    {{"stall-download", "stall-download N PERCENT", "camera N's next download stops dead there"},
     2},
    {{"resume", "resume N", "camera N's stalled download goes on"}, 1},
    {{"refuse-shot", "refuse-shot N CODE", "camera N refuses its next shot with the code"}, 2},
    {{"battery", "battery N VALUE", "sets camera N's battery level"}, 2},
    {{"card", "card N SHOTS", "camera N's card takes that many more shots"}, 2},
    {{"blur", "blur N [RADIUS]", "camera N's next picture is blurred (8 pixels)"}, 1, 1},
    {{"dark", "dark N [FACTOR]", "camera N's next picture is underexposed (0.4)"}, 1, 1},
    {{"same", "same N", "camera N's next picture repeats its last page"}, 1},
};

}  // namespace

std::vector<HelpLine> ControlCommands() {
  std::vector<HelpLine> lines;
  for (const Form& form : kForms) lines.push_back(form.help);
  return lines;
}

void RigCameras::SetLogPath(const std::string& path) { logPath_ = path; }

void RigCameras::SetControlPath(const std::string& path) {
  if (controlFd_ >= 0) ::close(controlFd_);
  if (controlDummyWriter_ >= 0) ::close(controlDummyWriter_);
  controlFd_ = controlDummyWriter_ = -1;
  controlBuffer_.clear();
  controlPath_ = path;
  if (!controlTimer_) {
    controlTimer_ = new QTimer(this);
    connect(controlTimer_, &QTimer::timeout, this, &RigCameras::PollControl);
  }
  if (path.empty()) {
    controlTimer_->stop();
    return;
  }
  controlTimer_->start(kPollMs);
  PollControl();
}

// Reads what arrived since the last poll without ever blocking: the FIFO is opened
// non-blocking, and a writer of our own keeps it from reading as ended (and so from being
// ready all the time) while no one else writes to it. A plain file is read on from where the
// last poll stopped, and from its start again when it was cut short.
void RigCameras::PollControl() {
  if (controlFd_ < 0) {
    controlFd_ = ::open(controlPath_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (controlFd_ < 0) return;  // not there yet
    struct stat st;
    if (fstat(controlFd_, &st) == 0 && S_ISFIFO(st.st_mode))
      controlDummyWriter_ = ::open(controlPath_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  }
  if (controlDummyWriter_ < 0) {
    struct stat st;
    const off_t at = lseek(controlFd_, 0, SEEK_CUR);
    if (fstat(controlFd_, &st) == 0 && S_ISREG(st.st_mode) && at > st.st_size) {
      lseek(controlFd_, 0, SEEK_SET);
      controlBuffer_.clear();
    }
  }
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(controlFd_, chunk, sizeof chunk);
    if (n > 0) {
      controlBuffer_.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // end of the file for now, or nothing in the FIFO
  }
  std::size_t start = 0;
  for (auto end = controlBuffer_.find('\n'); end != std::string::npos;
       end = controlBuffer_.find('\n', start)) {
    const std::string line = controlBuffer_.substr(start, end - start);
    start = end + 1;
    if (const std::string error = ApplyControlLine(line); !error.empty())
      std::fprintf(stderr, "sim-control: %s\n", error.c_str());
  }
  controlBuffer_.erase(0, start);
  if (controlBuffer_.size() > kLongestLine) {
    std::fprintf(stderr, "sim-control: line too long, dropped: \"%.60s...\"\n",
                 controlBuffer_.c_str());
    controlBuffer_.clear();
  }
}

std::string RigCameras::ApplyControlLine(const std::string& rawLine) {
  const std::string line = Trim(rawLine);
  if (line.empty() || line[0] == '#') return {};
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  // A line of white space the trim does not know (a vertical tab, a form feed) says nothing.
  if (words.empty()) return {};
  const std::string& command = words[0];
  const auto bad = [&line](const std::string& why) { return "\"" + line + "\": " + why; };

  const Form* form = nullptr;
  for (const Form& f : kForms)
    if (command == f.help.name) form = &f;
  if (!form) return bad("unknown command (known: " + KnownNames(ControlCommands()) + ")");
  if (words.size() < form->arguments + 1 || words.size() > form->arguments + form->optional + 1)
    return bad("expected " + std::string(form->help.form));

  if (command == "plug") {
    cameras_.push_back(MakeCamera());
    QMetaObject::invokeMethod(this, &RigCameras::devicesChanged, Qt::QueuedConnection);
    return {};
  }
  if (command == "plug-back") {
    // The camera unplugged last comes back on a port of its own, as after a replug.
    if (unplugged_.empty()) return bad("no camera was unplugged");
    const std::shared_ptr<Camera> camera = unplugged_.back();
    unplugged_.pop_back();
    camera->port = nextPort_++;
    camera->plugged = true;
    cameras_.push_back(camera);
    QMetaObject::invokeMethod(this, &RigCameras::devicesChanged, Qt::QueuedConnection);
    return {};
  }

  long long index = 0;
  if (!ParseInt(words[1], 0, 1000, &index)) return bad("bad camera index \"" + words[1] + "\"");
  if (static_cast<std::size_t>(index) >= cameras_.size())
    return bad("no camera at index " + words[1] + " (" + std::to_string(cameras_.size()) +
               " connected)");
  const std::shared_ptr<Camera> camera = cameras_[static_cast<std::size_t>(index)];

  if (command == "unplug") {
    // A camera that loses its connection ends its session as one that shuts down does.
    if (camera->session) RaiseState(camera, sdk::kStateEventShutdown, 0);
    {
      // A transfer standing still breaks off now.
      const std::lock_guard lock(mutex_);
      camera->plugged = false;
    }
    stallEnded_.notify_all();
    camera->session = false;
    camera->uiLocked = false;
    CancelShots(*camera);
    cameras_.erase(cameras_.begin() + index);
    DropIdleHandle(*camera);
    // What it drew is drawn again if it comes back; a camera unplugged long ago does not.
    if (camera->pictures) camera->pictures->Release();
    unplugged_.push_back(camera);
    if (unplugged_.size() > SimRig::kUnpluggedKept) unplugged_.erase(unplugged_.begin());
    QMetaObject::invokeMethod(this, &RigCameras::devicesChanged, Qt::QueuedConnection);
  } else if (command == "hold" || command == "release") {
    // Another program takes the camera (its session, if any, ends as at a shutdown) or lets go.
    const bool hold = command == "hold";
    if (camera->held == hold) return {};
    camera->held = hold;
    if (hold && camera->session) {
      camera->session = false;
      camera->uiLocked = false;
      CancelShots(*camera);
      RaiseState(camera, sdk::kStateEventShutdown, 0);
    }
    QMetaObject::invokeMethod(this, &RigCameras::devicesChanged, Qt::QueuedConnection);
  } else if (command == "no-serial") {
    camera->noSerial = true;
  } else if (command == "focus-fail") {
    ++camera->focusFails;
  } else if (command == "memory-full") {
    ++camera->fullShots;
  } else if (command == "shutdown") {
    camera->session = false;
    camera->uiLocked = false;
    CancelShots(*camera);
    RaiseState(camera, sdk::kStateEventShutdown, 0);
  } else if (command == "fail-download") {
    long long percent = 0;
    if (!ParseInt(words[2], 0, 100, &percent))
      return bad("bad percent \"" + words[2] + "\" (0 to 100)");
    const std::lock_guard lock(mutex_);
    camera->failedDownloads.push_back(static_cast<int>(percent));
  } else if (command == "stall-download") {
    long long percent = 0;
    if (!ParseInt(words[2], 0, 100, &percent))
      return bad("bad percent \"" + words[2] + "\" (0 to 100)");
    const std::lock_guard lock(mutex_);
    camera->stalledDownloads.push_back(static_cast<int>(percent));
  } else if (command == "resume") {
    {
      const std::lock_guard lock(mutex_);
      // A stall the camera has not come to yet is called off too.
      camera->stalled = false;
      camera->stalledDownloads.clear();
      ++camera->resumes;
    }
    stallEnded_.notify_all();
  } else if (command == "refuse-shot") {
    std::uint32_t code = 0;
    if (!ParseCode(words[2], &code) || code == 0)
      return bad("bad error code \"" + words[2] + "\" (non-zero, decimal or 0x hexadecimal)");
    camera->refusedShots.push_back(code);
  } else if (command == "blur") {
    long long radius = kDefaultBlurRadius;
    if (words.size() > 2 && (!ParseInt(words[2], 1, 500, &radius)))
      return bad("bad radius \"" + words[2] + "\" (1 to 500 pixels)");
    camera->blurRadius = static_cast<int>(radius);
  } else if (command == "dark") {
    double factor = kDefaultDarkFactor;
    if (words.size() > 2) {
      char* end = nullptr;
      factor = std::strtod(words[2].c_str(), &end);
      if (end == words[2].c_str() || *end != '\0' || !(factor >= 0.0 && factor <= 1.0))
        return bad("bad factor \"" + words[2] + "\" (0 to 1)");
    }
    camera->darkFactor = factor;
  } else if (command == "same") {
    camera->samePage = true;
  } else if (command == "card") {
    long long shots = 0;
    if (!ParseInt(words[2], 0, 0x7FFFFFFF, &shots))
      return bad("bad number of shots \"" + words[2] + "\" (0 or more)");
    Property* card = camera->Find(sdk::kPropAvailableShots);
    if (!card) {
      camera->properties.push_back({sdk::kPropAvailableShots, 0, {}, false});
      card = &camera->properties.back();
    }
    if (card->value != shots) {
      card->value = static_cast<std::int32_t>(shots);
      RaiseProperty(camera, sdk::kPropAvailableShots);
    }
  } else {  // battery
    long long level = 0;
    if (!ParseInt(words[2], 0, 0x7FFFFFFF, &level))
      return bad("bad battery level \"" + words[2] + "\" (0 to 100, above 100 for mains)");
    Property* battery = camera->Find(sdk::kPropBatteryLevel);
    if (battery->value != level) {
      battery->value = static_cast<std::int32_t>(level);
      RaiseProperty(camera, sdk::kPropBatteryLevel);
    }
  }
  return {};
}

}  // namespace sim
