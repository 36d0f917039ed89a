/*
 * Maps cell characters to a fixed 16-colour palette. It scales a 16 by 16 picture up by two into a
 * 32 by 32 ARGB pixel buffer, from which the icon is made.
 */
#include "icons/IconRenderer.h"

#include "win/resource.h"

#include <vector>

std::optional<std::uint32_t> IconRenderer::Colour(char cell) {
  static const std::uint32_t kPalette[16] = {
      0x000000,  // 0 black
      0xFFFFFF,  // 1 white
      0x808080,  // 2 grey
      0xC0C0C0,  // 3 silver
      0x800000,  // 4 maroon
      0xFF0000,  // 5 red
      0x808000,  // 6 olive
      0xFFFF00,  // 7 yellow
      0x008000,  // 8 green
      0x00FF00,  // 9 lime
      0x008080,  // A teal
      0x00FFFF,  // B aqua
      0x000080,  // C navy
      0x0000FF,  // D blue
      0x800080,  // E purple
      0xFF00FF,  // F fuchsia
  };
  int index;
  if (cell >= '0' && cell <= '9')
    index = cell - '0';
  else if (cell >= 'a' && cell <= 'f')
    index = cell - 'a' + 10;
  else if (cell >= 'A' && cell <= 'F')
    index = cell - 'A' + 10;
  else
    return std::nullopt;
  // Alpha 0xFF makes every palette colour opaque; for example, 'a' gives index 10 and 0xFF008080.
  return 0xFF000000u | kPalette[index];
}

win::HICON IconRenderer::Render(const IconGrid& background, const IconGrid& work) {
  // Pixels start at 0, alpha zero, so a cell that has no colour in either grid stays fully
  // transparent.
  std::vector<std::uint32_t> pixels(kSize * kSize, 0);
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 16; ++c) {
      std::optional<std::uint32_t> colour = Colour(work[r][c]);
      if (!colour) colour = Colour(background[r][c]);
      if (!colour) continue;
      // Cell (r, c) fills pixel rows 2r to 2r+1 and columns 2c to 2c+1; cell (3, 5) fills y 6 to 7
      // and x 10 to 11.
      for (int y = 2 * r; y < 2 * r + 2; ++y)
        for (int x = 2 * c; x < 2 * c + 2; ++x) pixels[y * kSize + x] = *colour;
    }
  }
  return win::CreateIconFromPixels(kSize, kSize, pixels.data());
}
