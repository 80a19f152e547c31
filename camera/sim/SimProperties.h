// Paginor Capture. The properties of a simulated camera, with the values it allows.
#pragma once

#include <cstdint>
#include <vector>

#include "camera/Sdk.h"

namespace sim {

struct Property {
  sdk::PropertyId id;
  std::int32_t value;
  // The values the camera takes; empty for a read-only property.
  std::vector<std::int32_t> allowed;
  // Whether SdkGetPropertyDesc lists `allowed` (a camera lists only the settings it offers as
  // a choice; the save destination is taken but not listed).
  bool listed;
};

// A camera's properties as it comes out of the box: manual exposure (1/125 s, f/8, ISO 100,
// evaluative metering, no compensation), pictures saved on the card, the given battery level.
// The allowed lists are the one-third-stop settings of a camera body with a f/2.8 lens, written
// with the codes of the value tables; where two codes share a text, the list holds the code that
// the text maps back to, so every listed choice can be written back.
// A card of `card` shots adds its read-only figure; a negative one adds none.
std::vector<Property> DefaultProperties(int battery, int card = -1);

}  // namespace sim
