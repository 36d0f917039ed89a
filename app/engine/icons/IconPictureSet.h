// The 24 pictures of an icon plug-in, each a 16 by 16 grid of cell
// characters: a hexadecimal digit picks a palette colour, '-' is transparent.
#pragma once

#include <array>

using IconGrid = std::array<std::array<char, 16>, 16>;

class IconPictureSet {
 public:
  static constexpr int kCount = 24;
  // Indexes of the sections, in the order the file holds them.
  static constexpr int kBackground = 0;
  static constexpr int kBig0 = 1;     // "big0" .. "big9"
  static constexpr int kSmall0 = 11;  // "small0" .. "small9"
  static constexpr int kBuddy = 21;
  static constexpr int kUp = 22;
  static constexpr int kDown = 23;

  // The section keyword of a picture ("background", "big0", ...).
  static const char* Keyword(int index);
  static IconGrid Transparent();

  IconPictureSet() { Clear(); }
  void Clear();  // every cell '-'

  IconGrid& operator[](int index) { return m_grids[index]; }
  const IconGrid& operator[](int index) const { return m_grids[index]; }

  // Composing a work grid: the whole picture, or its columns 0-7 or 8-15.
  void CopyWhole(IconGrid& work, int index) const;
  void CopyLeftHalf(IconGrid& work, int index) const;
  void CopyRightHalf(IconGrid& work, int index) const;

 private:
  void copyColumns(IconGrid& work, int index, int first, int last) const;

  std::array<IconGrid, kCount> m_grids;
};
