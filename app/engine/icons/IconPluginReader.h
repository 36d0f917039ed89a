// Reads an icon plug-in file (".rvi") into pictures.
//
// Lines of 8-bit text; from the first ';' on a line is a comment; white space
// is trimmed at both ends. The 24 sections come in a fixed order, each a line
// holding only its keyword (any letter case) and 16 grid lines. A grid line
// gives the row's 16 cells in its first 16 characters; a character that is
// neither a hexadecimal digit nor '-' counts as '-'. Everything outside a
// section, and every line while the next keyword is awaited, is ignored.
//
// A line is limited to 254 characters without its line end (a CR before the LF
// belongs to the line end). A file drawn whole is not named in any report,
// whatever else it holds: a NUL in a cell is a transparent cell.
#pragma once

#include "icons/IconPictureSet.h"

#include <cstddef>
#include <istream>

class IconPluginReader {
 public:
  // A longer line (without its line end) ends the reading as the end of the
  // file does.
  static constexpr std::size_t kMaxLineLength = 254;

  // How far a reading got: the pictures read whole, and what ended it.
  struct Reach {
    enum class End {
      Done,      // every picture read
      FileEnd,   // the file ended first
      LongLine,  // a line longer than kMaxLineLength
      ShortRow,  // a grid line shorter than 16 characters: the file is refused
    };
    int pictures = 0;  // pictures 0 .. pictures - 1 were read whole
    End end = End::Done;
  };

  // Fills `pictures` (which the caller clears beforehand) as far as the file
  // reaches. False when the file is refused: a grid line shorter than 16
  // characters; what was read before it stays.
  static bool Read(std::istream& in, IconPictureSet& pictures, Reach* reach = nullptr);

 private:
  // The next line without its line end; false at the end of the file or at a
  // line that is too long (`tooLong` tells which).
  static bool nextLine(std::istream& in, std::string& line, bool& tooLong);
  static void dropCommentAndTrim(std::string& line);
};
