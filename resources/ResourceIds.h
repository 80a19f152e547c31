// Paginor Capture. Ids of the program's windows, menu, strings, icons and bitmap.
#pragma once

#include <QString>

namespace dlg {
class Factories;
}

namespace res {

constexpr int kAboutDialog = 100;  // the About box
constexpr int kStringAboutEntry = 101;
constexpr int kMainDialog = 102;  // the main window
constexpr int kCameraSettingDialog = 131;
constexpr int kMainMenu = 134;
constexpr int kBitmapStrip = 142;  // light grey strip with the camera symbol at its foot
constexpr int kIconProgram = 144;  // the program's icon
constexpr int kIconCamera = 145;   // black camera with a red shutter release

// The Qt resource path of an icon or bitmap; empty for an id that has none.
QString ResourcePath(int id);

// A string resource; empty for an id that has none.
QString LoadString(int id);

// Registers the factories of the templates' resource pictures: an icon (dlg::Kind::kIcon),
// centred, and a bitmap (dlg::Kind::kPicture), scaled to its place; the template's text is the
// resource id.
void RegisterPictures(dlg::Factories& factories);

}  // namespace res
