/*
 * Holds the 24 grids of an icon plug-in, names each by its index, and copies a whole picture or a
 * column range of it into a work grid. Every grid starts transparent.
 */
#include "icons/IconPictureSet.h"

const char* IconPictureSet::Keyword(int index) {
  static const char* const kKeywords[kCount] = {
      "background", "big0",   "big1",   "big2",   "big3",   "big4",   "big5",   "big6",
      "big7",       "big8",   "big9",   "small0", "small1", "small2", "small3", "small4",
      "small5",     "small6", "small7", "small8", "small9", "buddy",  "up",     "down"};
  // An index outside 0 to 23 gives an empty keyword instead of reading past the table.
  return index >= 0 && index < kCount ? kKeywords[index] : "";
}

IconGrid IconPictureSet::Transparent() {
  IconGrid grid;
  for (auto& row : grid) row.fill('-');
  return grid;
}

void IconPictureSet::Clear() { m_grids.fill(Transparent()); }

void IconPictureSet::CopyWhole(IconGrid& work, int index) const { copyColumns(work, index, 0, 15); }
void IconPictureSet::CopyLeftHalf(IconGrid& work, int index) const {
  copyColumns(work, index, 0, 7);
}
void IconPictureSet::CopyRightHalf(IconGrid& work, int index) const {
  // Columns 8 to 15 here and 0 to 7 in CopyLeftHalf let halves of two pictures be combined in one
  // work grid.
  copyColumns(work, index, 8, 15);
}

void IconPictureSet::copyColumns(IconGrid& work, int index, int first, int last) const {
  for (int r = 0; r < 16; ++r)
    for (int c = first; c <= last; ++c) work[r][c] = m_grids[index][r][c];
}
