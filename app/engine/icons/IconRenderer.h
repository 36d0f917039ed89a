// Turns a picture (background grid under a work grid) into a 32 by 32 icon:
// each cell is a block of 2 by 2 pixels.
#pragma once

#include "icons/IconPictureSet.h"
#include "win/types.h"

#include <cstdint>
#include <optional>

class IconRenderer {
 public:
  static constexpr int kSize = 32;

  // The palette colour of a cell character as 0xAARRGGBB (opaque), none for '-'
  // and anything that is not a hexadecimal digit.
  static std::optional<std::uint32_t> Colour(char cell);

  // A cell shows the work grid's colour, else the background's, else nothing
  // (transparent). The caller owns the icon (DestroyIcon).
  static win::HICON Render(const IconGrid& background, const IconGrid& work);
};
