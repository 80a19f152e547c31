// Paginor Capture. The window templates and the main window's menu.
#pragma once

#include <span>

#include "ui/DialogTemplate.h"

namespace res {

// Control ids of the main window.
enum MainControl : int {
  IDC_PROGRESS = 1000,
  IDC_CAMERA_LIST = 1002,
  IDC_THUMB_TO_PC = 1004,
  IDC_PICTURE_TO_PC = 1005,
  IDC_CHECK3 = 1006,
  IDC_CHECK4 = 1007,
  IDC_TARGET_FOLDER = 1008,
  IDC_BROWSE = 1009,
  IDC_CAPTURE = 1012,
  IDC_PREFIX = 1013,
  IDC_FORMAT = 1014,
  IDC_SUFFIX = 1015,
  IDC_LEFT_VIEW = 1016,
  IDC_LEFT_VIEW_MODE = 1017,
  IDC_RIGHT_VIEW = 1018,
  IDC_INVERT = 1019,
  IDC_MUSIC_BROWSE = 1020,
  IDC_VOLUME = 1021,
  IDC_SPEED = 1022,
  IDC_DIGIT = 1023,
  IDC_MUSIC_FILE = 1024,
  IDC_PLAY = 1025,
  IDC_MUSIC_STOP = 1026,
  IDC_PAUSE = 1027,
  IDC_INTERVAL_VALUE = 1028,
  IDC_START = 1029,
  IDC_MUSIC = 1030,
  IDC_TOTAL_PAGES_CAPTION = 1031,
  IDC_TIMED_CAPTURE = 1032,
  IDC_EXIT = 1034,
  IDC_INTERVAL_DOWN = 1035,
  IDC_INTERVAL_UP = 1036,
  IDC_VOLUME_DOWN = 1037,
  IDC_SPEED_DOWN = 1038,
  IDC_VOLUME_UP = 1039,
  IDC_SPEED_UP = 1040,
  IDC_TOTAL_PAGES = 1041,
  IDC_PAGES_PER_HOUR = 1042,
  IDC_TOTAL_TIME = 1043,
  IDC_RIGHT_VIEW_MODE = 1044,
  IDC_RESET = 1045,
  IDC_STATUS = 1046,
  IDC_PAGE_RIGHT = 1047,
  IDC_PAGE_LEFT = 1048,
  IDC_TITLE = 1049,
  IDC_STOP = 1050,
  IDC_SAMPLE = 1052,
  IDC_SHOW_GRID = 1053,
  IDC_SITTING_RATE = 1054,
  IDC_FIGURES_LEFT = 1055,
  IDC_FIGURES_RIGHT = 1056,
};

// Command ids of the main window's menu.
enum MainCommand : int {
  ID_EXIT = 32771,
  ID_DOUBLE_SHOOT = 32772,
  ID_TEST = 32773,
  ID_ABOUT = 32777,
  ID_CAMERA_SETTING = 32781,
  ID_DOUBLE_REPLACE = 32782,
  ID_LEFT_REPLACE = 32783,
  ID_RIGHT_REPLACE = 32784,
  ID_STOP_TIMED_CAPTURE = 32787,
  ID_INCREASE_START = 32788,
  ID_DECREASE_START = 32790,
  ID_REFRESH = 32792,
  ID_SHOOT_TOGETHER = 32800,
  ID_GIVE_UP_PENDING = 32801,
  ID_RESHOOT_FLAGGED = 32802,
  ID_PAGE_CHECKS = 32803,
  ID_NEW_BOOK = 32804,
  ID_OPEN_BOOK = 32805,
  ID_VERIFY_BOOK = 32806,
  ID_SHOW_STRIP = 32807,
  ID_SOUNDS = 32808,
  ID_RECENT_BOOKS = 32809,
  ID_LARGER_THUMBNAILS = 32810,
  ID_SMALLER_THUMBNAILS = 32811,
  ID_KEYS = 32820,
  ID_GO_TO_STRIP = 32821,
  ID_MARK_SPREAD = 32830,
  ID_BOOK_DETAILS = 32831,
  ID_FLAGGED_PAGES = 32850,
  ID_SHOOT_TARGET = 32840,
  ID_EXPORT_BOOK = 32841,
};

// Window menu (system) commands added at start-up.
enum SystemCommand : int { IDM_CAMERA_SETTING = 0x30, IDM_ABOUTBOX = 0x10 };

// Control ids of the About box.
enum AboutControl : int {
  IDC_ABOUT_OK = 1,
  IDC_ABOUT_CANCEL = 2,
  IDC_DESCRIPTION = 1022,
  IDC_ABOUT_VERSION = 1023,
};

// Control ids of the camera settings window.
enum CameraSettingControl : int {
  IDC_CS_OK = 1,
  IDC_CS_CANCEL = 2,
  IDC_CS_TRANSFER = 1000,
  IDC_CS_TAKE_PICTURE = 1001,
  IDC_CS_BATTERY = 1002,
  IDC_CS_UNUSED_COMBO = 1007,
  IDC_CS_TV = 1008,
  IDC_CS_AV = 1009,
  IDC_CS_ISO = 1010,
  IDC_CS_METER_MODE = 1011,
  IDC_CS_EXPOSURE = 1012,
  IDC_CS_VIEW = 1013,
  IDC_CS_ROTATE = 1014,
  IDC_CS_VIEWER = 1016,
  IDC_CS_CAMERA_LIST = 1057,
  IDC_CS_COUNT = 1058,
  IDC_CS_SELECTED = 1059,
  IDC_CS_MODE = 1061,
  IDC_CS_STATUS = 1062,
  IDC_CS_BATTERY_TEXT = 1063,
};

const dlg::DialogTemplate& MainDialogTemplate();
const dlg::DialogTemplate& AboutDialogTemplate();
const dlg::DialogTemplate& CameraSettingDialogTemplate();
// The entries the camera settings window's view and rotation lists start with, in list order.
std::span<const char* const> CameraSettingViewEntries();
std::span<const char* const> CameraSettingRotateEntries();

// One entry of a menu bar: a popup title (commandId 0, no parent) or an entry under the last
// popup; a null text is a separator.
struct MenuItem {
  const char* popup;  // non-null starts a new popup with this title
  const char* text;   // entry text; the window shows the command's keys at its right
  int commandId;
  bool checkable = false;  // an option: the entry shows a check mark while it is on
};
std::span<const MenuItem> MainMenu();

// The view modes of the page viewers' lists, in list order.
std::span<const char* const> ViewModeEntries();

}  // namespace res
