// Paginor Capture. The window templates and the main window's menu.
#include "resources/Templates.h"

#include "resources/ResourceIds.h"

namespace res {
namespace {

using dlg::Kind;
using namespace dlg;  // style bits

// The main window, in template order, which is also the tab order.
constexpr ControlTemplate kMainControls[] = {
    {IDC_PROGRESS, Kind::kProgressBar, "", 7, 265, 107, 9, kSmooth, false},
    {-1, Kind::kGroupBox, "Connected Cameras :", 7, 3, 107, 44, kNone, true},
    {IDC_CAMERA_LIST, Kind::kListBox, "", 9, 12, 102, 21,
     kSorted | kNotify | kBorder | kVScroll | kNoIntegralHeight | kTabStop, true},
    {IDC_THUMB_TO_PC, Kind::kCheckBox, "Thumb -> PC", 183, 181, 56, 10, kTabStop, false},
    {IDC_PICTURE_TO_PC, Kind::kCheckBox, "Picture -> PC", 183, 192, 57, 10, kTabStop, false},
    {IDC_CHECK3, Kind::kCheckBox, "Check3", 183, 203, 39, 10, kTabStop, false},
    {IDC_CHECK4, Kind::kCheckBox, "Check4", 183, 213, 39, 10, kTabStop, false},
    {IDC_TARGET_FOLDER, Kind::kEdit, "", 9, 59, 87, 12, kBorder | kAutoHScroll | kTabStop, true},
    {IDC_BROWSE, Kind::kTargetButton, "...", 97, 59, 15, 13, kTabStop, true},
    {-1, Kind::kGroupBox, "Save As :", 7, 48, 107, 77, kNone, true},
    {IDC_CAPTURE, Kind::kTargetButton, "Capture", 25, 276, 67, 50, kDefault | kTabStop, true},
    {IDC_PREFIX, Kind::kEdit, "", 9, 84, 40, 12, kBorder | kAutoHScroll | kTabStop, true},
    {IDC_SUFFIX, Kind::kEdit, "", 85, 84, 26, 12, kBorder | kAutoHScroll | kTabStop, true},
    {IDC_LEFT_VIEW, Kind::kImageView, "", 117, 47, 214, 327, kTabStop, true},
    {IDC_RIGHT_VIEW, Kind::kImageView, "", 336, 47, 211, 327, kTabStop, true},
    {IDC_INVERT, Kind::kCheckBox, "Invert", 11, 35, 36, 10, kTabStop, true},
    {IDC_MUSIC_BROWSE, Kind::kTargetButton, "...", 268, 271, 16, 12, kTabStop, false},
    {-1, Kind::kGroupBox, "", 179, 262, 107, 74, kNone, false},
    {IDC_VOLUME, Kind::kTrackbar, "", 219, 306, 53, 10, kNoTicks | kTabStop, false},
    {IDC_SPEED, Kind::kTrackbar, "", 219, 321, 54, 10, kNoTicks | kTabStop, false},
    {IDC_MUSIC_FILE, Kind::kEdit, "", 183, 271, 84, 12, kBorder | kAutoHScroll | kTabStop, false},
    {IDC_PLAY, Kind::kTargetButton, "Play", 184, 287, 31, 14, kTabStop, false},
    {IDC_MUSIC_STOP, Kind::kTargetButton, "Stop", 251, 287, 32, 14, kTabStop, false},
    {IDC_PAUSE, Kind::kTargetButton, "Pause", 217, 287, 32, 14, kTabStop, false},
    {IDC_INTERVAL_VALUE, Kind::kLabel, "5", 39, 142, 44, 13, kCentre | kStaticEdge, true},
    {IDC_TOTAL_PAGES_CAPTION, Kind::kLabel, "Total Pages", 64, 216, 47, 8, kNone, true},
    {IDC_MUSIC, Kind::kCheckBox, "Music", 179, 254, 33, 10, kTabStop, false},
    {IDC_EXIT, Kind::kTargetButton, "E&xit", 7, 347, 26, 17, kTabStop, false},
    {-1, Kind::kGroupBox, "", 7, 128, 107, 38, kNone, true},
    {-1, Kind::kLabel, "Vol.", 185, 306, 13, 8, kNone, false},
    {-1, Kind::kLabel, "Speed", 184, 322, 21, 8, kNone, false},
    {IDC_INTERVAL_DOWN, Kind::kTargetButton, "-", 9, 141, 25, 22, kTabStop, true},
    {IDC_INTERVAL_UP, Kind::kTargetButton, "+", 85, 141, 27, 22, kTabStop, true},
    {IDC_VOLUME_DOWN, Kind::kTargetButton, "-", 208, 305, 11, 10, kTabStop, false},
    {IDC_SPEED_DOWN, Kind::kTargetButton, "-", 208, 321, 11, 10, kTabStop, false},
    {IDC_VOLUME_UP, Kind::kTargetButton, "+", 272, 305, 11, 10, kTabStop, false},
    {IDC_SPEED_UP, Kind::kTargetButton, "+", 272, 321, 11, 10, kTabStop, false},
    {-1, Kind::kGroupBox, "Information", 7, 208, 107, 58, kNone, true},
    {-1, Kind::kLabel, "Pages/Hour", 64, 227, 38, 8, kNone, true},
    {IDC_TOTAL_PAGES, Kind::kLabel, "-", 14, 216, 43, 8, kRight, true},
    {IDC_PAGES_PER_HOUR, Kind::kLabel, "-", 14, 227, 43, 8, kRight, true},
    {-1, Kind::kLabel, "Total Time", 63, 238, 34, 8, kNone, true},
    {IDC_TOTAL_TIME, Kind::kLabel, "-", 14, 238, 43, 8, kRight, true},
    {IDC_SITTING_RATE, Kind::kLabel, "Sitting: -", 14, 251, 64, 8, kNone, true},
    {IDC_FIGURES_LEFT, Kind::kLabel, "", 117, 366, 214, 8, kNone, true},
    {IDC_FIGURES_RIGHT, Kind::kLabel, "", 336, 366, 211, 8, kRight, true},
    {IDC_RESET, Kind::kTargetButton, "Reset", 80, 248, 31, 15, kTabStop, true},
    {IDC_STATUS, Kind::kLabel, "Status", 7, 365, 107, 9, kSunken, true},
    {IDC_PAGE_LEFT, Kind::kLabel, "Page  Left", 117, 7, 88, 21, kNone, true},
    {IDC_PAGE_RIGHT, Kind::kLabel, "Page Right", 469, 7, 78, 23, kRight, true},
    {IDC_TITLE, Kind::kLabel, "Interval", 283, 7, 96, 23, kCentre, true},
    {-1, Kind::kLabel, "Seconds", 39, 156, 43, 8, kCentre, true},
    {IDC_STOP, Kind::kTargetButton, "Stop", 31, 330, 56, 22, kTabStop, false},
    {IDC_TIMED_CAPTURE, Kind::kCheckBox, "Timed Capture", 11, 127, 60, 10, kTabStop, true},
    {-1, Kind::kLabel, "Prefix", 9, 74, 20, 8, kNone, true},
    {IDC_FORMAT, Kind::kDropDownList, "", 9, 108, 31, 50, kVScroll | kTabStop, true},
    {IDC_DIGIT, Kind::kEdit, "", 49, 84, 16, 12, kBorder | kAutoHScroll | kRight | kTabStop, true},
    {-1, Kind::kLabel, "Digit", 49, 74, 15, 8, kNone, true},
    {-1, Kind::kLabel, "Start", 67, 74, 17, 8, kNone, true},
    {IDC_START, Kind::kEdit, "", 65, 84, 20, 12, kBorder | kAutoHScroll | kRight | kTabStop, true},
    {-1, Kind::kLabel, "Suffix", 87, 74, 20, 8, kNone, true},
    {-1, Kind::kLabel, "Format", 10, 98, 24, 8, kNone, true},
    {IDC_SAMPLE, Kind::kLabel, "Sample", 41, 109, 70, 11, kNone, true},
    {-1, Kind::kLabel, "File name sample.", 41, 98, 58, 8, kNone, true},
    {IDC_LEFT_VIEW_MODE, Kind::kDropDownList, "", 50, 176, 62, 50, kVScroll | kTabStop, true},
    {-1, Kind::kGroupBox, "View mode", 7, 168, 107, 39, kNone, true},
    {-1, Kind::kLabel, "Left page", 14, 177, 32, 8, kNone, true},
    {-1, Kind::kLabel, "Right page", 14, 191, 36, 8, kNone, true},
    {IDC_SHOW_GRID, Kind::kCheckBox, "Show grid", 51, 35, 47, 10, kTabStop, false},
    {IDC_RIGHT_VIEW_MODE, Kind::kDropDownList, "", 50, 190, 62, 50, kVScroll | kTabStop, true},
};

// The size must hold the outermost controls, whose rows give left, top, width and height: the
// right viewer ends at 336 + 211 = 547 of 550, the status line at 365 + 9 = 374 of 379. The rows
// with id -1 are captions and frames sharing that value, so a control that must be found by id
// needs one of its own.
constexpr DialogTemplate kMainTemplate = {res::kMainDialog, "Paginor Capture ", 550, 379,
                                          kMainControls};

// The texts "145" and "142" are not captions: the picture factories read them as the numbers of
// kIconCamera and kBitmapStrip, so a change to either constant must be repeated here by hand. The
// strip is stretched to its 83 by 243 place, while the icon is only centred in its own. Ids count
// within one template only: 1022 and 1023 are the description and version here, but IDC_SPEED and
// IDC_DIGIT in the main window.
constexpr ControlTemplate kAboutControls[] = {
    {IDC_ABOUT_OK, Kind::kTargetButton, "OK", 371, 232, 50, 18, kDefault | kTabStop, true},
    {IDC_ABOUT_CANCEL, Kind::kPushButton, "Cancel", 225, 236, 50, 14, kTabStop, false},
    {-1, Kind::kIcon, "145", 95, 12, 21, 20, kNone, true},
    {IDC_DESCRIPTION, Kind::kLabel, "Description", 95, 42, 326, 186, kSunken, true},
    {-1, Kind::kPicture, "142", 7, 7, 83, 243, kNone, true},
    {IDC_ABOUT_VERSION, Kind::kLabel, "Paginor Capture Version", 125, 7, 112, 8, kNone, true},
    {-1, Kind::kLabel, "Two Cameras for Bound Books.", 125, 17, 104, 8, kNone, true},
};

// The size leaves a margin of 7 at the right and the foot: the OK button ends at 371 + 50 = 421 of
// 428 and at 232 + 18 = 250 of 257, level with the foot of the picture strip (7 + 243). Moving one
// of these means adjusting the others.
constexpr DialogTemplate kAboutTemplate = {res::kAboutDialog, "About Paginor Capture", 428, 257,
                                           kAboutControls};

// The camera settings window. Combo heights include their drop-down part.
constexpr ControlTemplate kCameraSettingControls[] = {
    {-1, Kind::kPicture, "142", 7, 7, 83, 238, kNone, true},
    {-1, Kind::kGroupBox, "Connected Cameras :", 94, 7, 192, 62, kNone, true},
    {-1, Kind::kIcon, "145", 97, 16, 20, 20, kNone, true},
    {IDC_CS_CAMERA_LIST, Kind::kDropDownList, "", 121, 20, 161, 50, kVScroll | kTabStop, true},
    {-1, Kind::kLabel, "Count : ", 105, 42, 27, 8, kNone, true},
    {IDC_CS_COUNT, Kind::kLabel, "0", 137, 42, 8, 8, kNone, true},
    {-1, Kind::kLabel, "Selected : ", 164, 42, 35, 8, kNone, true},
    {IDC_CS_SELECTED, Kind::kLabel, "0", 200, 42, 8, 8, kNone, true},
    {-1, Kind::kLabel, "View", 106, 55, 16, 8, kNone, true},
    {IDC_CS_VIEW, Kind::kDropDownCombo, "", 122, 52, 40, 193, kVScroll | kTabStop, true},
    {-1, Kind::kLabel, "Rotate", 165, 55, 23, 8, kNone, true},
    {IDC_CS_ROTATE, Kind::kDropDownCombo, "", 191, 52, 30, 193, kVScroll | kTabStop, true},
    {-1, Kind::kGroupBox, "Properties", 94, 74, 192, 113, kNone, true},
    {-1, Kind::kLabel, "AE Mode:", 99, 85, 32, 8, kNone, true},
    {IDC_CS_MODE, Kind::kLabel, "Mode", 158, 82, 122, 10, kCentre | kBorder, true},
    {-1, Kind::kLabel, "Time Value:", 99, 99, 56, 8, kNone, true},
    {IDC_CS_TV, Kind::kDropDownCombo, "", 158, 96, 124, 193, kSorted | kVScroll | kTabStop, true},
    {-1, Kind::kLabel, "Aperture Value:", 99, 114, 57, 8, kNone, true},
    {IDC_CS_AV, Kind::kDropDownCombo, "", 158, 111, 124, 193, kSorted | kVScroll | kTabStop, true},
    {-1, Kind::kLabel, "ISO:", 99, 129, 54, 8, kNone, true},
    {IDC_CS_ISO, Kind::kDropDownCombo, "", 158, 126, 124, 193, kSorted | kVScroll | kTabStop, true},
    {-1, Kind::kLabel, "Metering Mode:", 99, 143, 51, 11, kNone, true},
    {IDC_CS_METER_MODE, Kind::kDropDownCombo, "", 158, 140, 124, 193, kSorted | kVScroll | kTabStop,
     true},
    {-1, Kind::kLabel, "Exposure Comp:", 99, 158, 56, 11, kNone, true},
    {IDC_CS_EXPOSURE, Kind::kDropDownCombo, "", 158, 155, 124, 193, kSorted | kVScroll | kTabStop,
     true},
    {-1, Kind::kLabel, "Battery:", 99, 172, 28, 8, kNone, true},
    {IDC_CS_BATTERY, Kind::kProgressBar, "", 158, 170, 38, 13, kSmooth | kBorder, true},
    {IDC_CS_BATTERY_TEXT, Kind::kLabel, "Static", 201, 173, 19, 8, kTransparent, true},
    {IDC_CS_TAKE_PICTURE, Kind::kTargetButton, "Take Picture", 161, 201, 54, 25, kTabStop, true},
    {IDC_CS_TRANSFER, Kind::kProgressBar, "", 93, 231, 192, 11, kSmooth, false},
    {IDC_CS_VIEWER, Kind::kImageView, "", 290, 7, 249, 234, kTabStop, true},
    {IDC_CS_STATUS, Kind::kLabel, "Status", 7, 246, 475, 11, kSunken, true},
    {IDC_CS_OK, Kind::kTargetButton, "OK", 489, 244, 50, 14, kDefault | kTabStop, true},
    {IDC_CS_CANCEL, Kind::kPushButton, "Cancel", 489, 226, 50, 14, kTabStop, false},
    {IDC_CS_UNUSED_COMBO, Kind::kDropDownCombo, "", 158, 201, 124, 193, kVScroll | kTabStop, false},
};

// The value lists are as wide as the longest metering mode's name needs.
constexpr DialogTemplate kCameraSettingTemplate = {res::kCameraSettingDialog, "Cameras Setting",
                                                   546, 265, kCameraSettingControls};

// The position carries the meaning, not the text: CCamSetting::ApplyViewMode takes index 0 as
// actual size and every other index as fit to width and height. A third entry would therefore act
// as "Fit" until that method learns about it. The window starts on index 1.
constexpr const char* kCameraSettingViews[] = {"Actual", "Fit"};
// The index is handed to the viewer as its rotation and the text is never parsed, so entry n must
// read n times 90: "180" is index 2 and "270" index 3. TurnForSide also selects entries by index,
// from the page turns of the left and right cameras, so reordering the list would turn their
// pictures wrongly.
constexpr const char* kCameraSettingRotations[] = {"0", "90", "180", "270"};

// Order builds the menu: an entry belongs to the nearest title above it, so the first row must be
// a title. A title row has a null text just as a separator has, so code walking the table must
// test popup before text; commandId 0 does not tell the two apart either. The letter after & is
// the access key and is unique within its popup, which is why "Ex&port Book..." leaves E to
// "&Exit" and "S&maller Thumbnails" leaves S to "Page &Strip". Keep that when adding entries.
constexpr MenuItem kMainMenuItems[] = {
    {"&File", nullptr, 0},
    {nullptr, "&New Book...", ID_NEW_BOOK},
    {nullptr, "&Open Book...", ID_OPEN_BOOK},
    {nullptr, "&Recent Books", ID_RECENT_BOOKS},
    {nullptr, "&Verify Book", ID_VERIFY_BOOK},
    {nullptr, "Book &Details...", ID_BOOK_DETAILS},
    {nullptr, "Ex&port Book...", ID_EXPORT_BOOK},
    {nullptr, nullptr, 0},
    {nullptr, "&Exit", ID_EXIT},
    {"&Settings", nullptr, 0},
    {nullptr, "&Camera Setting", ID_CAMERA_SETTING},
    {nullptr, "&Page Checks...", ID_PAGE_CHECKS},
    {nullptr, "S&ounds", ID_SOUNDS, true},
    {nullptr, "&Keys...", ID_KEYS},
    {nullptr, nullptr, 0},
    {nullptr, "&Increase Start Number", ID_INCREASE_START},
    {nullptr, "&Decrease Start Number", ID_DECREASE_START},
    {nullptr, nullptr, 0},
    {nullptr, "&Refresh", ID_REFRESH},
    {nullptr, "&Give Up Pending Page", ID_GIVE_UP_PENDING},
    {"&Capture", nullptr, 0},
    {nullptr, "Double &Shoot", ID_DOUBLE_SHOOT},
    {nullptr, "&Test", ID_TEST},
    {nullptr, "&Double Replace", ID_DOUBLE_REPLACE},
    {nullptr, "&Left Replace", ID_LEFT_REPLACE},
    {nullptr, "&Right Replace", ID_RIGHT_REPLACE},
    {nullptr, "Reshoot &Flagged Spread", ID_RESHOOT_FLAGGED},
    {nullptr, "&Mark Spread...", ID_MARK_SPREAD},
    {nullptr, "Shoot Tar&get", ID_SHOOT_TARGET},
    {nullptr, nullptr, 0},
    {nullptr, "Stop Timed &Capture", ID_STOP_TIMED_CAPTURE},
    {nullptr, nullptr, 0},
    {nullptr, "Shoot &Both Pages Together", ID_SHOOT_TOGETHER, true},
    {"&View", nullptr, 0},
    {nullptr, "Page &Strip", ID_SHOW_STRIP, true},
    {nullptr, "&Larger Thumbnails", ID_LARGER_THUMBNAILS},
    {nullptr, "S&maller Thumbnails", ID_SMALLER_THUMBNAILS},
    {nullptr, "&Go to Page Strip", ID_GO_TO_STRIP},
    {nullptr, "&Flagged Pages...", ID_FLAGGED_PAGES},
    {"&Help", nullptr, 0},
    {nullptr, "&About Paginor Capture", ID_ABOUT},
};

// The three fitting modes come first, at 0 to 2, then the fixed scales from 30% at 3 to 200% at 7.
// Code that works by list index depends on these places: a scale inserted after "50%" would move
// "100%" from 5 to 6. Add new modes at the end, or change such code along with the list.
constexpr const char* kViewModes[] = {"Fit Page", "Fit Width", "Fit Height", "30%",
                                      "50%",      "100%",      "150%",       "200%"};

}  // namespace

// The tables have internal linkage, so other source files reach them through these functions. The
// reference is to a constant that lasts as long as the program; a caller may keep it and must not
// free it.
const dlg::DialogTemplate& MainDialogTemplate() { return kMainTemplate; }
const dlg::DialogTemplate& AboutDialogTemplate() { return kAboutTemplate; }
// CCamSetting builds its window from this, after registering the factories for the target buttons,
// viewer and pictures. It then fetches controls by id and widget class, so changing a row's kind,
// say IDC_CS_MODE from a label, also means changing the type asked for in BindControls.
const dlg::DialogTemplate& CameraSettingDialogTemplate() { return kCameraSettingTemplate; }
// The span takes its length from the array, here 2, and copies nothing. The window's constructor
// adds the entries before OnInitDialog selects index 1, so the list must keep at least two.
std::span<const char* const> CameraSettingViewEntries() { return kCameraSettingViews; }
// The constructor reads these as UTF-8 and adds them in order, so index 0 to 3 in the combo box
// equals the index in the array.
std::span<const char* const> CameraSettingRotateEntries() { return kCameraSettingRotations; }
// All 41 rows are passed on, titles and separators included, so the span's length is not the
// number of commands: 5 titles and 5 separators leave 31 commands.
std::span<const MenuItem> MainMenu() { return kMainMenuItems; }
// Gives the 8 mode names as text only; a percentage is not available here as a number.
std::span<const char* const> ViewModeEntries() { return kViewModes; }

}  // namespace res
