// Pictures to icons: the palette and the 2 by 2 pixel blocks.
#include "icons/IconRenderer.h"
#include "win/resource.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Copies the icon's ARGB pixels row by row, width * height values. Returns an empty vector when
// the icon data or its colour pixels cannot be had.
std::vector<std::uint32_t> Pixels(win::HICON icon) {
  win::IconData data;
  if (!win::GetIconData(icon, data) || !data.argb) return {};
  return std::vector<std::uint32_t>(data.argb, data.argb + data.width * data.height);
}

}  // namespace

TEST(IconRenderer, Palette) {
  const struct {
    char cell;
    std::uint32_t rgb;
  } rows[] = {
      {'0', 0x000000}, {'1', 0xFFFFFF}, {'2', 0x808080}, {'3', 0xC0C0C0},
      {'4', 0x800000}, {'5', 0xFF0000}, {'6', 0x808000}, {'7', 0xFFFF00},
      {'8', 0x008000}, {'9', 0x00FF00}, {'A', 0x008080}, {'B', 0x00FFFF},
      {'C', 0x000080}, {'D', 0x0000FF}, {'E', 0x800080}, {'F', 0xFF00FF},
      {'a', 0x008080}, {'f', 0xFF00FF},
  };
  for (const auto& row : rows) {
    // '0' to '9' and 'A' to 'F' give sixteen fully opaque colours; 'a' and 'f' give the same as
    // their capitals.
    auto colour = IconRenderer::Colour(row.cell);
    ASSERT_TRUE(colour.has_value()) << row.cell;
    EXPECT_EQ(*colour, 0xFF000000u | row.rgb) << row.cell;
  }
  // Any other cell, blanks and NUL included, has no colour.
  for (char cell : {'-', 'x', 'G', ' ', '\0'}) EXPECT_FALSE(IconRenderer::Colour(cell)) << cell;
}

TEST(IconRenderer, WorkOverBackgroundInTwoByTwoBlocks) {
  IconGrid background = IconPictureSet::Transparent();
  IconGrid work = IconPictureSet::Transparent();
  background[0][0] = '0';   // black, nothing over it
  background[3][4] = '5';   // red under blue
  work[3][4] = 'D';
  work[15][15] = 'b';       // aqua, no background
  win::HICON icon = IconRenderer::Render(background, work);
  ASSERT_NE(icon, nullptr);
  win::IconData data;
  ASSERT_TRUE(win::GetIconData(icon, data));
  EXPECT_EQ(data.width, 32);
  EXPECT_EQ(data.height, 32);
  std::vector<std::uint32_t> px = Pixels(icon);
  // Cell [row][col] becomes the 2 by 2 block at x = 2 * col, y = 2 * row. So [3][4] covers x 8 and
  // 9, y 6 and 7, and [15][15] covers 30 and 31.
  auto at = [&](int x, int y) { return px[y * 32 + x]; };
  for (int dy = 0; dy < 2; ++dy) {
    for (int dx = 0; dx < 2; ++dx) {
      EXPECT_EQ(at(dx, dy), 0xFF000000u);
      // Where the work picture has a colour it covers the background: blue over red here.
      EXPECT_EQ(at(8 + dx, 6 + dy), 0xFF0000FFu);
      EXPECT_EQ(at(30 + dx, 30 + dy), 0xFF00FFFFu);
    }
  }
  // Pixel (2, 0) belongs to cell [0][1], which is empty in both pictures, so it is zero.
  EXPECT_EQ(at(2, 0), 0u);  // transparent: no colour, no alpha
  EXPECT_EQ(at(10, 6), 0u);
  win::DestroyIcon(icon);
}
