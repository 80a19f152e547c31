// Paginor Capture. How libgphoto2's names, texts and result codes map onto the camera layer's.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "camera/Sdk.h"

// Pure functions without libgphoto2 calls, so that every mapping can be checked by a table.
//
// Property values: our codes are the codes of the exposure value tables. A camera shows the
// same setting as a text of its own ("f/5.6" or "5.6" for the aperture coded 0x30, "1/125" for
// the shutter speed the table writes "125", "0.3" for the compensation "+1/3"). Numeric settings
// are matched by the value they stand for, which is derived from the table texts; the metering
// and AE modes are matched through word lists. A text that stands for no row of the table
// ("1/16000", "Average", ISO "Auto") is the camera's own text and gets its code from the tables'
// registry of camera texts (settings::CodeForCameraText), so the operator sees and chooses it as
// the camera writes it.
namespace gphoto {

// The widget names under which cameras offer a property, most common first. Empty for a
// property that no widget carries (the save destination is kept by the backend).
std::span<const char* const> WidgetNames(sdk::PropertyId property);
// The property that a widget name stands for, if any.
std::optional<sdk::PropertyId> PropertyOfWidget(std::string_view name);

// The code of the value table that the camera's text stands for, else the code of the camera's
// own text (given on first use; safe from any thread). nullopt for a property without a table,
// for a blank text, and for "Unknown value 0030" (as libgphoto2 writes a value it has no text
// for) unless the table holds that hex code.
std::optional<std::int32_t> CodeFromCameraText(sdk::PropertyId property, std::string_view text);
// The index of the camera's choice that stands for the code; nullopt when no choice does. A
// camera text's code finds only the choice of exactly its text.
std::optional<std::size_t> ChoiceForCode(sdk::PropertyId property, std::int32_t code,
                                         std::span<const std::string> choices);
// The codes that the choices stand for, in the camera's order, without choices that stand for
// no code and without repeats.
std::vector<std::int32_t> CodesOfChoices(sdk::PropertyId property,
                                         std::span<const std::string> choices);

// The battery level in percent from the camera's level text ("75%", "Full", "Low", ...); above
// 100 for mains power. nullopt for a text that gives no level ("Unknown value").
std::optional<int> BatteryFromText(std::string_view text);
// The "availableshots" status text as a count; nothing for a text that is not one.
std::optional<int> ShotsFromText(std::string_view text);

// The camera's save destination widget ("capturetarget"): the choice for a destination.
const char* CaptureTargetText(std::uint32_t saveTo);

// The camera layer's code for a libgphoto2 result (0 for GP_OK and any positive count).
sdk::Error ErrorFromGphoto(int result);
// Whether a libgphoto2 result says the camera has gone from the bus (unplugged, switched off).
bool MeansDeviceLost(int result);
// Whether a failed capture's error text says the camera could not focus.
bool MeansFocusFailure(std::string_view errorText);

// The device node of a USB port: "usb:002,007" -> "/dev/bus/usb/002/007"; empty for others.
std::string DeviceNode(const std::string& port);

// Why a camera could not be opened, for the operator: the code, and for our own codes a text
// that names the camera and says how to free it.
struct OpenProblem {
  sdk::Error code;
  std::string detail;
};
// `result` is what opening answered; `permissionDenied` whether the user may not open the
// port's device node.
OpenProblem ExplainOpenFailure(const std::string& model, const std::string& port, int result,
                               bool permissionDenied);

// The widget named in a property-change event text of the camera's event stream, e.g.
// PTP Property 500e changed, "expprogram" to "M"  ->  expprogram.
std::optional<std::string> ChangedWidgetOfEvent(std::string_view eventText);

// The value a numeric property's code stands for (f-number, seconds, ISO speed, EV), from
// the table text; nullopt for a code without one (Bulb, "00", "unkown", unknown codes).
std::optional<double> ValueOfCode(sdk::PropertyId property, std::int32_t code);

}  // namespace gphoto
