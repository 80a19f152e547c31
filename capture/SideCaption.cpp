// Paginor Capture. The caption each page viewer carries.
#include "capture/SideCaption.h"

#include <QStringList>
#include <algorithm>

namespace caption {

ActivityOf SideActivity(const shot::ShotState& state, shot::Side side, int downloadPercent,
                        bool anyShown) {
  if (const shot::Plan* plan = state.plan()) {
    const std::vector<std::size_t> due = state.Due();
    // The side's first exposure that is not counted yet says what the side is doing.
    for (std::size_t i = 0; i < plan->exposures.size(); ++i) {
      const shot::Exposure& e = plan->exposures[i];
      if (e.side != side || state.status(i) == shot::Status::kCounted) continue;
      switch (state.status(i)) {
        case shot::Status::kAwaited:
          if (downloadPercent >= 0) return {Activity::kDownloading, e.fileName, downloadPercent};
          return {Activity::kShooting, e.fileName, 0};
        case shot::Status::kReceived:
          // Every byte is in; the file is being saved.
          return {Activity::kDownloading, e.fileName, 100};
        case shot::Status::kWaiting:
          // Due now (the right camera about to fire), or waiting for an earlier page's retake.
          if (std::find(due.begin(), due.end(), i) != due.end())
            return {Activity::kShooting, e.fileName, 0};
          break;
        case shot::Status::kFailed:
          return {Activity::kFailed, e.fileName, 0};
        case shot::Status::kSaved:
        case shot::Status::kCounted:
          break;
      }
      break;
    }
  }
  return {anyShown ? Activity::kSaved : Activity::kIdle, QString(), 0};
}

FiguresLine FiguresText(std::optional<int> battery, std::optional<int> shotsLeft) {
  QStringList parts;
  bool warns = false;
  if (battery) {
    if (*battery > 100) {
      parts << QStringLiteral("Mains power");
    } else if (*battery <= kLowBattery) {
      parts << QStringLiteral("Battery %1%: change it soon").arg(*battery);
      warns = true;
    } else {
      parts << QStringLiteral("Battery %1%").arg(*battery);
    }
  }
  if (shotsLeft) {
    if (*shotsLeft <= 0) {
      parts << QStringLiteral("Card full: the next shot fails");
    } else if (*shotsLeft == 1) {
      parts << QStringLiteral("1 shot left: change the card");
    } else if (*shotsLeft <= kFewShots) {
      parts << QStringLiteral("%1 shots left: change the card soon").arg(*shotsLeft);
    } else {
      parts << QStringLiteral("%1 shots left").arg(*shotsLeft);
    }
    warns = warns || *shotsLeft <= kFewShots;
  }
  return {parts.join(QStringLiteral(" \u00b7 ")), warns};
}

QString CaptionText(const SideView& view) {
  QString first;
  if (view.shownFile.isEmpty()) {
    first = QStringLiteral("No picture yet");
  } else if (view.shownCamera.isEmpty()) {
    first = view.shownFile;
  } else {
    first = QStringLiteral("%1 \u00b7 %2").arg(view.shownFile, view.shownCamera);
  }

  QString state;
  switch (view.activity) {
    case Activity::kIdle:
      break;
    case Activity::kShooting:
      state = QStringLiteral("Shooting %1\u2026").arg(view.pageFile);
      break;
    case Activity::kDownloading:
      state = QStringLiteral("Downloading %1: %2%").arg(view.pageFile).arg(view.percent);
      break;
    case Activity::kSaved:
      state = QStringLiteral("Saved");
      break;
    case Activity::kFailed:
      state = QStringLiteral("%1 failed: Enter retakes it").arg(view.pageFile);
      break;
  }
  // What the checks found on the picture on show stands in for "Saved": the operator decides.
  if (!view.check.isEmpty() &&
      (view.activity == Activity::kSaved || view.activity == Activity::kIdle))
    state = view.check;
  // A side without its camera says so first: nothing it shows can change until the camera is
  // back.
  QString link;
  if (view.link == Link::kMissing) {
    link = QStringLiteral("%1 is not connected").arg(view.sideCamera);
  } else if (view.link == Link::kNone) {
    link = QStringLiteral("No camera for this page");
  }
  if (!link.isEmpty()) {
    if (view.activity == Activity::kFailed) {
      state = QStringLiteral("%1: %2 waits for it").arg(link, view.pageFile);
    } else if (view.activity == Activity::kSaved || view.activity == Activity::kIdle) {
      state = link;
    } else {
      state = QStringLiteral("%1 \u00b7 %2").arg(link, state);
    }
  }
  if (view.activity == Activity::kFailed) {
    // The page that failed comes first, in the warning colour: the picture on show is an
    // earlier one, and must not read as the one that failed.
    return state + QLatin1Char('\n') +
           (view.shownFile.isEmpty() ? first : QStringLiteral("On show: %1").arg(first));
  }
  return state.isEmpty() ? first : first + QLatin1Char('\n') + state;
}

}  // namespace caption
