// Reads an icon plug-in file (".rvi") into pictures.
//
// Lines of 8-bit text; from the first ';' on a line is a comment; white space
// is trimmed at both ends. The 24 sections come in a fixed order, each a line
// holding only its keyword (any letter case) and 16 grid lines. A grid line
// gives the row's 16 cells in its first 16 characters; a character that is
// neither a hexadecimal digit nor '-' counts as '-'. Everything outside a
// section, and every line while the next keyword is awaited, is ignored.
#pragma once

#include "icons/IconPictureSet.h"

#include <cstddef>
#include <istream>

class IconPluginReader {
 public:
  // A longer line (without its line end) ends the reading as the end of the
  // file does.
  static constexpr std::size_t kMaxLineLength = 254;

  // Fills `pictures` (which the caller clears beforehand) as far as the file
  // reaches. False when the file is refused: a grid line shorter than 16
  // characters; what was read before it stays.
  static bool Read(std::istream& in, IconPictureSet& pictures);

 private:
  // The next line without its line end; false at the end of the file or at a
  // line that is too long.
  static bool nextLine(std::istream& in, std::string& line);
  static void dropCommentAndTrim(std::string& line);
};
