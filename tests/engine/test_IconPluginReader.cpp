// Icon plug-in files (".rvi"): the reader's rules and the built-in default.
#include "icons/DefaultIconPlugin.h"
#include "icons/IconPluginReader.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Writes row count times, each followed by a newline; the default of 16 gives one full picture
// grid.
std::string Rows(const std::string& row, int count = 16) {
  std::string text;
  for (int i = 0; i < count; ++i) text += row + "\n";
  return text;
}

// A keyword line followed by 16 rows of 16 equal cells, that is, one complete section.
std::string Section(const std::string& keyword, char cell) {
  return keyword + "\n" + Rows(std::string(16, cell));
}

// Holds the reader's verdict together with the pictures it filled, which the tests inspect even
// when the file was refused.
struct Read {
  bool accepted;
  IconPictureSet pictures;
};

Read ReadText(const std::string& text) {
  Read r;
  std::istringstream in(text);
  // The set starts untouched, so any picture the reader never reaches stays equal to
  // Transparent().
  r.accepted = IconPluginReader::Read(in, r.pictures);
  return r;
}

// Copies one row of one picture into a 16-character string, so rows compare as plain text.
std::string RowOf(const IconPictureSet& p, int picture, int row) {
  return std::string(p[picture][row].begin(), p[picture][row].end());
}

// A picture counts as transparent only when every cell equals the grid from
// IconPictureSet::Transparent().
bool IsTransparent(const IconPictureSet& p, int picture) {
  return p[picture] == IconPictureSet::Transparent();
}

// All 24 sections, picture k filled with the cell kCells[k].
const std::string kCells = "0123456789abcdefABCDEF01";

// Builds the header "v3.0" and a blank line, then each of the kCount sections in keyword order.
// Each section is filled with its own cell and followed by a blank line.
std::string FullFile() {
  const std::string& cells = kCells;
  std::string text = "v3.0\n\n";
  for (int k = 0; k < IconPictureSet::kCount; ++k)
    text += Section(IconPictureSet::Keyword(k), cells[k]) + "\n";
  return text;
}

}  // namespace

TEST(IconPluginReader, ReadsEverySectionInOrder) {
  Read r = ReadText(FullFile());
  ASSERT_TRUE(r.accepted);
  // Rows 0, 7 and 15 sample the top, the middle and the bottom of each picture.
  for (int k = 0; k < IconPictureSet::kCount; ++k)
    for (int row : {0, 7, 15})
      EXPECT_EQ(RowOf(r.pictures, k, row), std::string(16, kCells[k]))
          << IconPictureSet::Keyword(k);
}

TEST(IconPluginReader, CommentsBlanksCaseAndCells) {
  std::string text =
      "; a plug-in of my own\n"
      "   BACKGROUND   ; keyword in capitals, blanks around\n" +
      Rows("0000000000000000 ; sixteen black cells and a comment") + "Big0\n" +
      Rows("  x-aA0123456789bcdef  ") +  // 19 cells once trimmed
      "random text between sections\n" + Section("big1", 'f');
  // Keywords match whatever their case and the blanks around them. Text after ';' is dropped. A
  // line between sections that is not the awaited keyword is ignored.
  Read r = ReadText(text);
  ASSERT_TRUE(r.accepted);
  EXPECT_EQ(RowOf(r.pictures, IconPictureSet::kBackground, 3), std::string(16, '0'));
  // 'x' is transparent; 'a' and 'A' stay as they are (both teal); the 17th
  // and later characters are ignored.
  EXPECT_EQ(RowOf(r.pictures, IconPictureSet::kBig0, 0), "--aA0123456789bc");
  EXPECT_EQ(RowOf(r.pictures, IconPictureSet::kBig0 + 1, 15), std::string(16, 'f'));
  // Only big1's 16 rows follow, so big2 is never read.
  EXPECT_TRUE(IsTransparent(r.pictures, IconPictureSet::kBig0 + 2));  // the file ends early
}

TEST(IconPluginReader, MisplacedSectionsAreSkippedWhileTheNextIsAwaited) {
  std::string text = Section("background", '0') + Section("big1", '1') + Section("big0", '2') +
                     Section("big2", '3') + Section("big3", '4');
  Read r = ReadText(text);
  ASSERT_TRUE(r.accepted);
  // Sections are taken only in keyword order. big1 arrives while big0 is awaited and is skipped,
  // then big0 is read. big2 and big3 are skipped as well, because big1 is still awaited.
  EXPECT_EQ(RowOf(r.pictures, IconPictureSet::kBig0, 0), std::string(16, '2'));
  // big1 came too early and never again: it and every later picture stay empty.
  for (int k = IconPictureSet::kBig0 + 1; k < IconPictureSet::kCount; ++k)
    EXPECT_TRUE(IsTransparent(r.pictures, k)) << IconPictureSet::Keyword(k);
}

TEST(IconPluginReader, RepeatedKeywordStartsTheSectionAgain) {
  std::string text = "background\n" + Rows(std::string(16, '5'), 10) + "background\n" +
                     Rows(std::string(15, '6') + "7");
  Read r = ReadText(text);
  ASSERT_TRUE(r.accepted);
  // The second "background" restarts at row 0 and its 16 rows replace all ten earlier ones, so
  // both the first and the last row hold the new content.
  EXPECT_EQ(RowOf(r.pictures, IconPictureSet::kBackground, 0), std::string(15, '6') + "7");
  EXPECT_EQ(RowOf(r.pictures, IconPictureSet::kBackground, 15), std::string(15, '6') + "7");
}

TEST(IconPluginReader, ShortGridLineRefusesTheFileAndKeepsWhatWasRead) {
  struct Case {
    const char* name;
    std::string shortLine;
  };
  const std::vector<Case> cases = {
      {"eight cells", "00000000"},
      {"empty line inside a section", ""},
      {"comment-only line inside a section", "; just a note"},
      {"fifteen cells after trimming", "  000000000000000   "},
  };
  for (const Case& c : cases) {
    // Each bad line is big0's fourth row. Background is complete, big0 rows 0 to 2 are read, row 3
    // stays '-', and big1 is never reached.
    std::string text = Section("background", '1') + "big0\n" + Rows(std::string(16, '2'), 3) +
                       c.shortLine + "\n" + Rows(std::string(16, '3'), 12) + Section("big1", '4');
    Read r = ReadText(text);
    EXPECT_FALSE(r.accepted) << c.name;
    EXPECT_EQ(RowOf(r.pictures, IconPictureSet::kBackground, 15), std::string(16, '1')) << c.name;
    EXPECT_EQ(RowOf(r.pictures, IconPictureSet::kBig0, 2), std::string(16, '2')) << c.name;
    EXPECT_EQ(RowOf(r.pictures, IconPictureSet::kBig0, 3), std::string(16, '-')) << c.name;
    EXPECT_TRUE(IsTransparent(r.pictures, IconPictureSet::kBig0 + 1)) << c.name;
  }
}

TEST(IconPluginReader, LineLongerThan254CharactersEndsTheReading) {
  // A row of 16 cells is padded with blanks to the given total length. Reading accepts 254
  // characters and stops at 255.
  auto withLongLine = [](std::size_t length) {
    return Section("background", '1') + "big0\n" + std::string(16, '2') +
           std::string(length - 16, ' ') + "\n" + Rows(std::string(16, '2'), 15) +
           Section("big1", '3');
  };
  Read fits = ReadText(withLongLine(254));
  ASSERT_TRUE(fits.accepted);
  EXPECT_EQ(RowOf(fits.pictures, IconPictureSet::kBig0 + 1, 0), std::string(16, '3'));

  // As at the end of the file: not refused, the rest stays transparent.
  Read stops = ReadText(withLongLine(255));
  // At 255 the reading ends without refusal. Background keeps its rows, while big0, whose keyword
  // was already read, and every later picture stay transparent.
  ASSERT_TRUE(stops.accepted);
  EXPECT_EQ(RowOf(stops.pictures, IconPictureSet::kBackground, 0), std::string(16, '1'));
  EXPECT_TRUE(IsTransparent(stops.pictures, IconPictureSet::kBig0));
  EXPECT_TRUE(IsTransparent(stops.pictures, IconPictureSet::kBig0 + 1));
}

TEST(IconPluginReader, WindowsLineEndsAndTheRestAfterDown) {
  // Once the final section is complete, later text is ignored, even a two-cell line.
  std::string text = FullFile() + "00\n";  // would be refused inside a section
  std::string crlf;
  // Every LF becomes CR LF. Acceptance, with 16 cells in the last row, shows the CR is not counted
  // as a cell.
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  Read r = ReadText(crlf);
  ASSERT_TRUE(r.accepted);
  EXPECT_EQ(RowOf(r.pictures, IconPictureSet::kDown, 15), std::string(16, '1'));
}

TEST(DefaultIconPlugin, FormatAndDrawings) {
  const std::string& text = DefaultIconPlugin::Text();
  std::istringstream lines(text);
  std::string line;
  // The built-in text must have this exact layout: the header, a blank line, single blank lines
  // between sections, and 16 rows of exactly 16 '0', '1' or '-' cells each.
  std::getline(lines, line);
  EXPECT_EQ(line, "v3.0");
  std::getline(lines, line);
  EXPECT_EQ(line, "");
  // Each section preceded by an empty line except the first, grid lines of
  // exactly 16 characters of '0', '1' and '-'.
  for (int k = 0; k < IconPictureSet::kCount; ++k) {
    if (k > 0) {
      std::getline(lines, line);
      EXPECT_EQ(line, "") << k;
    }
    std::getline(lines, line);
    EXPECT_EQ(line, IconPictureSet::Keyword(k));
    for (int row = 0; row < 16; ++row) {
      std::getline(lines, line);
      EXPECT_EQ(line.size(), 16u) << IconPictureSet::Keyword(k) << " row " << row;
      EXPECT_EQ(line.find_first_not_of("01-"), std::string::npos) << line;
    }
  }
  // getline succeeds on any further line, even an empty one, so the text must end right after the
  // last grid row.
  EXPECT_FALSE(std::getline(lines, line));

  Read r = ReadText(text);
  ASSERT_TRUE(r.accepted);
  for (int k = 0; k < IconPictureSet::kCount; ++k)
    EXPECT_FALSE(IsTransparent(r.pictures, k)) << IconPictureSet::Keyword(k);
  EXPECT_EQ(RowOf(r.pictures, IconPictureSet::kBackground, 0), "----00000000----");
  EXPECT_EQ(RowOf(r.pictures, IconPictureSet::kSmall0 + 1, 4), "----11------11--");
  EXPECT_EQ(RowOf(r.pictures, IconPictureSet::kSmall0 + 1, 6), "--1--1----1--1--");
  EXPECT_EQ(RowOf(r.pictures, IconPictureSet::kUp, 2), "-------11-------");
  EXPECT_EQ(RowOf(r.pictures, IconPictureSet::kUp, 7), "--11---11---11--");
  // Down is Up turned upside down: row r of down equals row 15 - r of up.
  for (int row = 0; row < 16; ++row)
    EXPECT_EQ(r.pictures[IconPictureSet::kDown][row], r.pictures[IconPictureSet::kUp][15 - row]);

  // Digits stay in their places: big ones in rows 1 to 14, small ones in
  // rows 4 to 11 and columns 2 to 5 (and the same again at 10 to 13).
  for (int d = 0; d < 10; ++d) {
    const IconGrid& big = r.pictures[IconPictureSet::kBig0 + d];
    const IconGrid& small = r.pictures[IconPictureSet::kSmall0 + d];
    for (int row = 0; row < 16; ++row) {
      for (int col = 0; col < 16; ++col) {
        if (row < 1 || row > 14) {
          EXPECT_EQ(big[row][col], '-') << "big" << d;
        }
        // Small digits may use rows 4 to 11, in columns 2 to 5 or 10 and up. The col > 13 test
        // below cuts the right copy off at column 13.
        const bool inSmall = row >= 4 && row <= 11 && ((col >= 2 && col <= 5) || col >= 10);
        if (!inSmall || col > 13) {
          EXPECT_EQ(small[row][col], '-') << "small" << d;
        }
        // Each small digit is drawn twice: column c matches column c + 8.
        if (col < 8) {
          EXPECT_EQ(small[row][col], small[row][col + 8]) << "small" << d;
        }
      }
    }
  }
  std::set<IconGrid> digits;
  // The set keeps one copy of equal grids, so 20 entries means the big and small digit pictures in
  // this range all differ.
  for (int k = IconPictureSet::kBig0; k < IconPictureSet::kBuddy; ++k) digits.insert(r.pictures[k]);
  EXPECT_EQ(digits.size(), 20u);  // no two drawings alike
}
