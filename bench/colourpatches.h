#pragma once

#include "xscreen.h"

#include <cstdint>
#include <vector>

// Where controls of one flat colour are in a picture of a window: a button found by its face,
// as the screenshot script finds them.
namespace ColourPatches {

// The bounding boxes (picture coordinates) of the connected patches of exactly this colour
// that are at least 8 x 8 pixels and not inside another one, row by row from the top, each row from
// the left.
std::vector<XScreen::Rect> find(const std::vector<uint32_t> &pixels, int width, int height,
                                uint32_t colour);

} // namespace ColourPatches
