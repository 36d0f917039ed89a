// The icon plug-in list of the program folder and the pool of tray-icon ids.
#include "RVServices/RVError.h"
#include "icons/DefaultIconPlugin.h"
#include "icons/MultipleIconManager.h"
#include "support/ErrorEntries.h"
#include "support/InstalledProgramFolder.h"
#include "support/TempDir.h"
#include "win/module.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Walks the manager's plug-in name list from its head position with GetNext, which moves the
// position on and yields each stored wide string in list order.
std::vector<std::wstring> Names(const MultipleIconManager& m) {
  std::vector<std::wstring> names;
  void* pos = m.GetIconPluginNames().GetHeadPosition();
  while (pos) names.push_back(static_cast<const wchar_t*>(m.GetIconPluginNames().GetNext(pos)));
  return names;
}

std::wstring Wide(const std::filesystem::path& p) { return p.wstring(); }

// The test programs' folder, where the build puts what the program finds beside itself.
std::string TestProgramFolder() { return win::WideToUtf8(win::GetProgramFolder()); }

// Each file it makes holds the same one-line text, so the file is not empty.
void Touch(const std::filesystem::path& p) { std::ofstream(p) << "v3.0\n"; }

// Searches the RVError log; the tests call RVError::Shutdown around each manager they build, so a
// match belongs to that construction.
bool LogHas(const std::wstring& text) {
  return RVError::GetInstance()->GetLog().find(text) != std::wstring::npos;
}

}  // namespace

// The pool holds the even ids from 2722 down to 2224, which is 250 ids. Pops come from the top,
// and a pushed id comes out next. After three distinct pops, 247 remain, from 2716 to 2224. Odd
// values and values outside the range, such as 2223 and 2724, are ignored, and an empty pool
// yields 0.
TEST(MultipleIconManager, IdsComeFromTheTopAndReturnToIt) {
  TempDir program;
  MultipleIconManager m(Wide(program.Path()));
  EXPECT_FALSE(m.IsIconIdPoolEmpty());
  EXPECT_EQ(m.PopIconId(), 2722);
  EXPECT_EQ(m.PopIconId(), 2720);
  EXPECT_EQ(m.PopIconId(), 2718);
  m.PushIconId(2720);  // the second server stops
  EXPECT_EQ(m.PopIconId(), 2720);

  // Values that are no id of the pool never get into it.
  for (int bogus : {-1, 0, 2223, 2225, 2724, 3023, 65535}) m.PushIconId(bogus);
  std::vector<int> rest;
  while (!m.IsIconIdPoolEmpty()) rest.push_back(m.PopIconId());
  ASSERT_EQ(rest.size(), 247u);
  EXPECT_EQ(rest.front(), 2716);
  EXPECT_EQ(rest.back(), 2224);
  EXPECT_EQ(m.PopIconId(), 0);  // the 251st server gets none
}

// Both the build folder and the test programs' folder must hold icons/Default.rvi with exactly
// DefaultIconPlugin::Text and no separate "Icons" folder. The manager must then list that file
// from a read-only copy without logging an error or changing the folder.
TEST(MultipleIconManager, TheBuildInstallsTheDefaultAndTheProgramOnlyReadsIt) {
  // What the build put beside the program (and beside the test programs).
  for (const std::filesystem::path& folder : {std::filesystem::path(BinDir()), std::filesystem::path(TestProgramFolder())}) {
    SCOPED_TRACE(folder.string());
    std::ifstream in(folder / "icons" / "Default.rvi", std::ios::binary);
    ASSERT_TRUE(in) << "the build did not install icons/Default.rvi";
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, DefaultIconPlugin::Text());
    EXPECT_FALSE(std::filesystem::exists(folder / "Icons"));
  }

  // An installed program folder, read-only: found, and nothing written.
  TempDir program;
  ASSERT_TRUE(InstallIcons(program.Path()));
  RVError::Shutdown();
  ReadOnlyFolder readOnly(program.Path());
  const auto before = FolderState(program.Path());
  MultipleIconManager m(Wide(program.Path()));
  EXPECT_EQ(Names(m), std::vector<std::wstring>{L"Default.rvi"});
  EXPECT_STREQ(m.GetFirstIconPluginName(), L"Default.rvi");
  EXPECT_FALSE(LogHas(L"Icon Plugin Error"));
  EXPECT_EQ(FolderState(program.Path()), before);
  RVError::Shutdown();
}

// A missing icons folder and an empty one give the same result: an empty list, a null first name,
// the logged message, and an unchanged folder.
TEST(MultipleIconManager, AFolderWithoutIconPluginsIsReportedAndNothingIsWrittenIntoIt) {
  struct Case {
    const char* name;
    bool iconsFolder;
  } cases[] = {{"no icons folder", false}, {"an empty icons folder", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir program;
    if (c.iconsFolder) std::filesystem::create_directory(program / "icons");
    const auto before = FolderState(program.Path());
    RVError::Shutdown();
    MultipleIconManager m(Wide(program.Path()));
    EXPECT_TRUE(Names(m).empty());
    EXPECT_EQ(m.GetFirstIconPluginName(), nullptr);
    EXPECT_TRUE(LogHas(L"Couldn't find or create icon plugin"));
    EXPECT_EQ(FolderState(program.Path()), before) << "the program wrote into its own folder";
    RVError::Shutdown();
  }
}

// Only regular files with a non-empty name before an .rvi extension, in any letter case, are
// listed, so notes.txt, ".rvi" and the folder.rvi directory are skipped. The expected order is
// blue.rvi then Amber.RVI, and no Default.rvi is added when other files exist.
TEST(MultipleIconManager, FoundFilesListedNewestFirstInReverseNameOrder) {
  TempDir program;
  std::filesystem::create_directory(program / "icons");
  Touch(program / "icons" / "blue.rvi");
  Touch(program / "icons" / "Amber.RVI");  // the extension in any case
  Touch(program / "icons" / "notes.txt");
  Touch(program / "icons" / ".rvi");
  std::filesystem::create_directory(program / "icons" / "folder.rvi");
  MultipleIconManager m(Wide(program.Path()));
  EXPECT_EQ(Names(m), (std::vector<std::wstring>{L"blue.rvi", L"Amber.RVI"}));
  EXPECT_STREQ(m.GetFirstIconPluginName(), L"blue.rvi");
  EXPECT_FALSE(std::filesystem::exists(program / "icons" / "Default.rvi"));
}

// A plain file named icons stands where the folder would be; both log texts appear, yet the id
// pool is unaffected.
TEST(MultipleIconManager, NoFolderAndNoWayToMakeOneIsReported) {
  TempDir program;
  Touch(program / "icons");  // a file where the folder should be
  RVError::Shutdown();
  MultipleIconManager m(Wide(program.Path()));
  EXPECT_TRUE(Names(m).empty());
  EXPECT_EQ(m.GetFirstIconPluginName(), nullptr);
  EXPECT_TRUE(LogHas(L"Icon Plugin Error"));
  EXPECT_TRUE(LogHas(L"Couldn't find or create icon plugin"));
  EXPECT_EQ(m.PopIconId(), 2722);  // the pool does not depend on the files
  RVError::Shutdown();
}

// An icon plug-in that the reader cannot draw whole (cut short, random
// bytes, a NUL in a keyword, a line too long) is named once at start-up with
// what is wrong, and still offered; one that it draws whole is not named,
// however it is written.
TEST(MultipleIconManager, DamagedIconPluginsAreNamedOnceAndStillListed) {
  const std::string good = DefaultIconPlugin::Text();
  const std::size_t big3 = good.find("big3");
  ASSERT_NE(big3, std::string::npos);
  // Index just past the newline that ends the "big3" line, that is, the start of the first row of
  // that picture.
  const std::size_t rowOfBig3 = good.find('\n', big3) + 1;
  // Returns a copy of the default text with every occurrence of "from" replaced.
  const auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    // Moves past the inserted text, so replacing "\n" with "\r\n" does not match the newline it
    // just inserted again.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
      text.replace(at, from.size(), to);
    return text;
  };
  std::string noise(8192, '\0');
  unsigned seed = 47;
  // Fills 8192 bytes from a linear congruential sequence with a fixed seed, so each run writes the
  // same bytes.
  for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
  std::string nulInACell = good;
  nulInACell[rowOfBig3 + 3] = '\0';  // counts as a transparent cell
  std::string longLine = good;
  // Inserts a comment line of 302 characters before "big3", over the 254-character limit named in
  // the expected message.
  longLine.insert(big3, "; " + std::string(300, 'x') + "\n");
  struct Case {
    const char* file;
    std::string text;
    const wchar_t* fault;  // null: not named
  } cases[] = {
      {"Default.rvi", good, nullptr},
      {"Windows.rvi", replaced("\n", "\r\n"), nullptr},
      {"Capitals.rvi", replaced("small", "SMALL"), nullptr},
      {"NulInACell.rvi", nulInACell, nullptr},
      {"MoreAfterDown.rvi", good + noise, nullptr},
      {"CutInARow.rvi", good.substr(0, rowOfBig3 + 5),
       L"\" is damaged: a line of its picture \"big3\" is shorter than 16 characters, so no tray icon is drawn from "
       L"it. Replace the file, or choose another icon in a server's Icon Settings."},
      {"CutAtALine.rvi", good.substr(0, big3),
       L"\" is damaged: its pictures from \"big3\" on are missing, so they are blank in the tray icons drawn from "
       L"it. Replace the file, or choose another icon in a server's Icon Settings."},
      {"NulInAKeyword.rvi", replaced("big3", std::string("bi\0g3", 5)), L"\" is damaged: its pictures from \"big3\" on"},
      {"LongLine.rvi", longLine,
       L"\" is damaged: a line longer than 254 characters ends it before its picture \"big3\" is whole"},
      {"Random.rvi", noise, L"\" is damaged: "},
  };
  TempDir program;
  std::filesystem::create_directory(program / "icons");
  // Written in binary mode so that "\r\n" and NUL bytes reach the file unchanged.
  for (const Case& c : cases) std::ofstream(program / "icons" / c.file, std::ios::binary) << c.text;
  RVError::Shutdown();
  MultipleIconManager m(Wide(program.Path()));
  const std::vector<std::wstring> names = Names(m);
  const std::vector<ErrorEntry> errors = ErrorEntries();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Every file is expected in the list, damaged or not.
    EXPECT_NE(std::find(names.begin(), names.end(), win::Utf8ToWide(c.file)), names.end()) << "not listed";
    const std::wstring named = L"The icon plug-in \"" + Wide(program / "icons" / c.file);
    int count = 0;
    for (const ErrorEntry& e : errors) {
      // Prefix test: an entry counts only if its text starts with this file's full path followed
      // by a closing quote.
      if (e.text.rfind(named + L"\"", 0) != 0) continue;
      ++count;
      EXPECT_EQ(e.title, L"Icon Plugin Error");
      if (c.fault) {
        EXPECT_NE(e.text.find(c.fault), std::wstring::npos) << win::WideToUtf8(e.text);
      }
    }
    // Exactly one entry for each damaged file and none for a file that draws whole, however it is
    // written.
    EXPECT_EQ(count, c.fault ? 1 : 0);
  }
  // The five damaged cases account for every logged entry.
  EXPECT_EQ(errors.size(), 5u);
  RVError::Shutdown();
}
