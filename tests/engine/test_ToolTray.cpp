// Tray icons against the recording tray: the program's icon giving way to
// server icons, numbers over one and two icons, icon plug-in files, the
// shell coming back, and buddy flashing done on the GUI thread only.
#include "RVServices/RVError.h"
#include "icons/DefaultIconPlugin.h"
#include "icons/IconPluginReader.h"
#include "icons/IconRenderer.h"
#include "support/TempDir.h"
#include "support/WindowThread.h"
#include "tray/ToolTray.h"
#include "win/resource.h"
#include "win/sync.h"
#include "win/tray.h"
#include "win/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_ToolTray {

using namespace win;

namespace {

// The callback message the program icon is added with; the tray also lists it under this value as
// its uID, which is why Ids() is compared with kMainMessage after addMainIcon.
constexpr UINT kMainMessage = 0x84D;
// How long PumpUntil keeps the message loop running before giving up. The flash tests fail an
// ASSERT only if a picture hasn't appeared within these 30 seconds.
constexpr auto kLong = std::chrono::milliseconds(30000);
using Pixels = std::vector<std::uint32_t>;

// Copies an icon's ARGB pixels into a vector so that two pictures can be compared with ==. A null
// icon, a failed GetIconData or missing argb data all give an empty vector. width * height pixels
// are copied, for example 32 * 32 = 1024 for the icons compared here.
Pixels PixelsOf(HICON icon) {
  IconData data;
  if (!icon || !GetIconData(icon, data) || !data.argb) return {};
  return Pixels(data.argb, data.argb + data.width * data.height);
}

// Each test gets a fresh recording tray backend and an icons folder holding the default plug-in
// file. It also gets the default pictures parsed on their own for building expected images, a
// window whose handler answers TaskbarCreated, and a ToolTray rooted at the temporary program
// folder.
class ToolTrayTest : public testing::Test {
 protected:
  void SetUp() override {
    // Called here and again in TearDown, so the log that LogHas searches starts each test from
    // RVError's initial state.
    RVError::Shutdown();
    // Marks this thread as the GUI thread. The flash test checks that every recorded tray change
    // carries this thread's id.
    SetGuiThread();
    recorder = std::make_shared<RecordingTray>();
    // Installed before the ToolTray is built, so every tray call it makes lands in recorder.
    SetTrayBackend(recorder);
    // Writes Default.rvi into program/icons. Start loads it by that name, and the plug-in test
    // relies on it as the fallback for missing files.
    ASSERT_TRUE(DefaultIconPlugin::Write(program / "icons"));
    std::istringstream in(DefaultIconPlugin::Text());
    // The same default text is parsed here into defaults, so Drawn computes expected pictures
    // without going through ToolTray.
    ASSERT_TRUE(IconPluginReader::Read(in, defaults));
    // Counts the registered TaskbarCreated message and re-adds the icons the way the main window
    // does; the shell test checks the count is exactly one. Every other message goes to
    // DefWindowProc.
    handler = [this](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == RegisterWindowMessage(L"TaskbarCreated")) {
        ++taskbarCreated;
        return tray->reAddAllIcons();  // what the main window does
      }
      return DefWindowProc(h, msg, w, l);
    };
    // The window keeps the handler's address. handler is a member, so it outlives the window,
    // which TearDown destroys.
    window = rvtest::MakeHandlerWindow(&handler);
    tray = std::make_unique<ToolTray>(program.Path().wstring());
  }
  void TearDown() override {
    // The tray goes first, so its icons and flash threads are gone before the empty-tray check,
    // the backend being detached and the window being destroyed.
    tray.reset();
    EXPECT_TRUE(GetTrayIcons().empty()) << "icons left behind";
    SetTrayBackend(nullptr);
    DestroyWindow(window);
    ClearGuiThread();
    RVError::Shutdown();
  }

  // As the server manager starts monitoring: ids n and n + 1, then the file.
  RVHandle Start(UINT id, const wchar_t* plugin = L"Default.rvi") {
    // A default-constructed handle acts as a new server here. Separate default handles each
    // register their own icons, while a second add on the same handle is refused.
    RVHandle server;
    // The second id belongs to the second icon, which three- and four-digit numbers need; for id
    // 2722 it is 2723.
    EXPECT_EQ(tray->addServerIcon(server, window, id, id + 1), 1);
    EXPECT_EQ(tray->initializePlugin(server, plugin), 1);
    return server;
  }
  // Type 3 is the number type. The icon is made visible only after the type and number are set.
  RVHandle ShowNumber(UINT id, int number) {
    RVHandle server = Start(id);
    EXPECT_EQ(tray->setIconType(server, 3), 1);
    EXPECT_EQ(tray->setIconNumber(server, number), 1);
    EXPECT_EQ(tray->displayIcon(server, true), 1);
    return server;
  }

  // Ids come in the order the recorder lists them, which follows the order icons were added. The
  // 123 case relies on this to see 2723 ahead of 2722.
  static std::vector<UINT> Ids() {
    std::vector<UINT> ids;
    for (const TrayIcon& icon : GetTrayIcons()) ids.push_back(icon.uID);
    return ids;
  }
  static std::vector<UINT> SortedIds() {
    std::vector<UINT> ids = Ids();
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // Returns a pointer into a static copy that the next InTray call overwrites, Shown included, so
  // each caller uses it at once.
  static const TrayIcon* InTray(UINT id) {
    static std::vector<TrayIcon> icons;
    icons = GetTrayIcons();
    for (const TrayIcon& icon : icons)
      if (icon.uID == id) return &icon;
    return nullptr;
  }
  // Empty both when the icon isn't in the tray and when it has no pixels; the type-5 check tells
  // these apart with InTray.
  static Pixels Shown(UINT id) {
    const TrayIcon* icon = InTray(id);
    return icon ? PixelsOf(icon->hIcon) : Pixels{};
  }

  // What the default file draws: a whole picture, or two halves (-1: none).
  Pixels Drawn(int whole) const { return Drawn(whole, whole); }
  // Starts from a transparent grid, copies the left half unless left is -1, always copies the
  // right half, then renders over the default background. Drawn(Small(4), Small(2)) is the picture
  // of 42. Drawn(whole) passes one index to both halves, which gives the whole picture.
  Pixels Drawn(int left, int right) const {
    IconGrid work = IconPictureSet::Transparent();
    if (left >= 0) defaults.CopyLeftHalf(work, left);
    defaults.CopyRightHalf(work, right);
    HICON icon = IconRenderer::Render(defaults[IconPictureSet::kBackground], work);
    Pixels pixels = PixelsOf(icon);
    // The rendered icon is destroyed once its pixels are copied.
    DestroyIcon(icon);
    return pixels;
  }
  // The small digit pictures are consecutive from kSmall0, so Small(7) is kSmall0 + 7; the big
  // digits follow kBig0 in the same way.
  static int Small(int digit) { return IconPictureSet::kSmall0 + digit; }

  // Runs the message loop so that flash steps posted to the GUI thread get handled. A false result
  // means the condition did not hold within kLong.
  bool PumpUntil(const std::function<bool()>& condition) {
    return PumpMessagesUntil(condition, kLong);
  }

  // A plain substring search over the whole log text.
  static bool LogHas(const std::wstring& text) {
    return RVError::GetInstance()->GetLog().find(text) != std::wstring::npos;
  }

  // program must be constructed before tray, whose constructor takes its path; the member order
  // guarantees this.
  TempDir program;
  IconPictureSet defaults;
  std::shared_ptr<RecordingTray> recorder;
  rvtest::Handler handler;
  HWND window = nullptr;
  int taskbarCreated = 0;
  std::unique_ptr<ToolTray> tray;
};

}  // namespace

TEST_F(ToolTrayTest, ProgramIconShowsOnlyWhileNoServerIconDoes) {
  ASSERT_EQ(tray->addMainIcon(window, L"Ravensight 3.5", kMainMessage), 1);
  EXPECT_EQ(Ids(), std::vector<UINT>{kMainMessage});
  EXPECT_EQ(InTray(kMainMessage)->tip, L"Ravensight 3.5");
  EXPECT_EQ(InTray(kMainMessage)->uCallbackMessage, kMainMessage);

  // Showing a server icon takes the program icon out. A server icon's callback message is its own
  // id.
  RVHandle first = ShowNumber(2722, 7);
  EXPECT_EQ(Ids(), std::vector<UINT>{2722});
  EXPECT_EQ(InTray(2722)->uCallbackMessage, 2722u);
  RVHandle second = ShowNumber(2720, 8);
  EXPECT_EQ(SortedIds(), (std::vector<UINT>{2720, 2722}));
  // A repeated show returns 1 and changes nothing.
  EXPECT_EQ(tray->displayIcon(second, true), 1);  // already shown: nothing happens

  // Hiding one of two shown icons leaves the other; removing the last shown one brings the program
  // icon back, and showing a server again takes it out.
  EXPECT_EQ(tray->displayIcon(first, false), 1);
  EXPECT_EQ(Ids(), std::vector<UINT>{2720});
  EXPECT_EQ(tray->removeServerIcon(second), 1);  // the last one shown goes
  EXPECT_EQ(Ids(), std::vector<UINT>{kMainMessage});
  EXPECT_EQ(tray->displayIcon(first, true), 1);
  EXPECT_EQ(Ids(), std::vector<UINT>{2722});
}

TEST_F(ToolTrayTest, ServerShownBeforeTheProgramIconIsAddedKeepsItHidden) {
  RVHandle server = ShowNumber(2722, 3);
  // The program icon added while a server icon is already showing stays out of the tray until that
  // icon is hidden.
  ASSERT_EQ(tray->addMainIcon(window, L"Ravensight", kMainMessage), 1);
  EXPECT_EQ(Ids(), std::vector<UINT>{2722});
  tray->displayIcon(server, false);
  EXPECT_EQ(Ids(), std::vector<UINT>{kMainMessage});
}

TEST_F(ToolTrayTest, NumbersTakeOneOrTwoIcons) {
  RVHandle server = ShowNumber(2722, 7);
  EXPECT_EQ(Ids(), std::vector<UINT>{2722});
  // One digit fills the icon with a big digit picture; two digits use small digits in the left and
  // right halves.
  EXPECT_EQ(Shown(2722), Drawn(IconPictureSet::kBig0 + 7));

  tray->setIconNumber(server, 42);
  EXPECT_EQ(Ids(), std::vector<UINT>{2722});
  EXPECT_EQ(Shown(2722), Drawn(Small(4), Small(2)));

  // 123: "1" at the right edge of the second icon, "23" in the first; the
  // second goes into the tray before the first.
  recorder->Clear();
  // The change to 123 records three events: a delete, then 2723 added, then 2722.
  tray->setIconNumber(server, 123);
  EXPECT_EQ(Ids(), (std::vector<UINT>{2723, 2722}));
  EXPECT_EQ(Shown(2723), Drawn(-1, Small(1)));
  EXPECT_EQ(Shown(2722), Drawn(Small(2), Small(3)));
  auto events = recorder->Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].change, RecordingTray::Change::Deleted);
  EXPECT_EQ(events[1].change, RecordingTray::Change::Added);
  EXPECT_EQ(events[1].icon.uID, 2723u);
  EXPECT_EQ(events[2].icon.uID, 2722u);

  // 4567 puts 45 in the second icon and 67 in the first.
  tray->setIconNumber(server, 4567);
  EXPECT_EQ(Ids(), (std::vector<UINT>{2723, 2722}));
  EXPECT_EQ(Shown(2723), Drawn(Small(4), Small(5)));
  EXPECT_EQ(Shown(2722), Drawn(Small(6), Small(7)));

  // 105 shows 05 in the first icon; the zero in the lower two digits is drawn.
  tray->setIconNumber(server, 105);
  EXPECT_EQ(Shown(2722), Drawn(Small(0), Small(5)));

  // Going back to two digits drops the second icon.
  tray->setIconNumber(server, 99);
  EXPECT_EQ(Ids(), std::vector<UINT>{2722});
  EXPECT_EQ(Shown(2722), Drawn(Small(9), Small(9)));

  // Types 1 and 2 show the whole kUp and kDown pictures.
  tray->setIconType(server, 1);
  EXPECT_EQ(Shown(2722), Drawn(IconPictureSet::kUp));
  tray->setIconType(server, 2);
  EXPECT_EQ(Shown(2722), Drawn(IconPictureSet::kDown));
  tray->setIconType(server, 5);  // no custom picture exists
  // With type 5 the icon stays in the tray but has no pixels.
  EXPECT_EQ(Shown(2722), Pixels{});
  ASSERT_NE(InTray(2722), nullptr);
}

// After every check the icon alert sets the tip, the type, the number and
// the display again; a check with the result of the last one tells the tray
// nothing, and a changed number or tip is one change of the icon showing it.
TEST_F(ToolTrayTest, ACheckWithTheSameResultTellsTheTrayNothing) {
  RVHandle server = Start(2722);
  // Replays the icon alert's calls in its order: tip, type, number for type 3 only, display, flash
  // off.
  const auto check = [&](int type, int number, const wchar_t* tip) {
    tray->setIconTip(server, tip);
    tray->setIconType(server, type);
    if (type == 3) tray->setIconNumber(server, number);
    tray->displayIcon(server, true);
    tray->setBuddyFlash(server, false);
  };
  struct Case {
    int type;
    int number;
    const wchar_t* tip;
    std::vector<UINT> ids;
  } cases[] = {{3, 7, L"7/16 players", {2722}},
               {3, 123, L"123/200 players", {2723, 2722}},
               {1, 0, L"Up", {2722}},
               {2, 0, L"Timeout", {2722}},
               {3, 45, L"45/64 players", {2722}}};
  // Each case runs twice. The first run may change the tray; the second, with the same arguments,
  // must record no event and leave the ids, pixels and tip as they were. The cases move from one
  // icon to two and back, and through the other types.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tip);
    check(c.type, c.number, c.tip);
    const Pixels first = Shown(2722), second = Shown(2723);
    recorder->Clear();
    check(c.type, c.number, c.tip);
    EXPECT_TRUE(recorder->Events().empty());
    EXPECT_EQ(Ids(), c.ids);
    EXPECT_EQ(Shown(2722), first);
    EXPECT_EQ(Shown(2723), second);
    EXPECT_EQ(InTray(2722)->tip, c.tip);
  }

  recorder->Clear();
  // Changing only the number, 45 to 46, records one Modified event.
  check(3, 46, L"45/64 players");
  auto events = recorder->Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].change, RecordingTray::Change::Modified);
  EXPECT_EQ(Shown(2722), Drawn(Small(4), Small(6)));

  recorder->Clear();
  // Changing only the tip records one event carrying the new tip.
  check(3, 46, L"46/64 players");
  events = recorder->Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].icon.tip, L"46/64 players");

  // The icon file read again draws the same number anew from it.
  recorder->Clear();
  // After the file is read again, the same check records exactly one event, which redraws an
  // identical picture.
  ASSERT_EQ(tray->initializePlugin(server, L"Default.rvi"), 1);
  check(3, 46, L"46/64 players");
  EXPECT_EQ(Shown(2722), Drawn(Small(4), Small(6)));
  EXPECT_EQ(recorder->Events().size(), 1u);
}

// The accepted ranges shown here are numbers 0 to 9999 (10000 and -1 fail, 4567 passes) and types
// 1, 2, 3, 5 and 6.
TEST_F(ToolTrayTest, ArgumentsOutOfRangeChangeNothing) {
  RVHandle server = ShowNumber(2722, 42);
  const Pixels before = Shown(2722);
  // Every call made with a handle built from an empty string returns -2.
  const RVHandle empty("");
  recorder->Clear();

  const struct {
    const char* call;
    int result;
  } rows[] = {
      {"number 10000", tray->setIconNumber(server, 10000)},
      {"number -1", tray->setIconNumber(server, -1)},
      {"type 4", tray->setIconType(server, 4)},
      {"type -1", tray->setIconType(server, -1)},
      {"type 7", tray->setIconType(server, 7)},
      {"null tip", tray->setIconTip(server, nullptr)},
      {"second add", tray->addServerIcon(server, window, 2000, 2001)},
      {"equal ids", tray->addServerIcon(RVHandle(), window, 2000, 2000)},
      {"no window", tray->addServerIcon(RVHandle(), nullptr, 2000, 2001)},
      {"empty add", tray->addServerIcon(empty, window, 2000, 2001)},
      {"empty remove", tray->removeServerIcon(empty)},
      {"empty display", tray->displayIcon(empty, true)},
      {"empty tip", tray->setIconTip(empty, L"x")},
      {"empty type", tray->setIconType(empty, 1)},
      {"empty number", tray->setIconNumber(empty, 1)},
      {"empty flash", tray->setBuddyFlash(empty, true)},
      {"empty plugin", tray->initializePlugin(empty, L"Default.rvi")},
      {"no main window", tray->addMainIcon(nullptr, L"x", kMainMessage)},
  };
  // The rows are evaluated in order while the array is initialised; each must return -2 and none
  // may reach the tray.
  for (const auto& row : rows) EXPECT_EQ(row.result, -2) << row.call;
  EXPECT_TRUE(recorder->Events().empty());

  // Type 6 is accepted, builds nothing and leaves the picture as it was.
  EXPECT_EQ(tray->setIconType(server, 6), 0);
  EXPECT_EQ(Shown(2722), before);
  // None of these refusals writes anything to the log.
  EXPECT_FALSE(LogHas(L"ToolTray"));
}

TEST_F(ToolTrayTest, UnknownServerIsReportedAndGivesZero) {
  RVHandle stranger;
  // Removing an unknown server returns 1. Every other call returns 0 and logs "Couldn't get server
  // in" followed by the method's name.
  EXPECT_EQ(tray->removeServerIcon(stranger), 1);
  const struct {
    const wchar_t* operation;
    int result;
  } rows[] = {
      {L"displayIcon", tray->displayIcon(stranger, true)},
      {L"setIconTip", tray->setIconTip(stranger, L"x")},
      {L"setIconType", tray->setIconType(stranger, 1)},
      {L"setIconNumber", tray->setIconNumber(stranger, 1)},
      {L"setBuddyFlash", tray->setBuddyFlash(stranger, true)},
      {L"initializePlugin", tray->initializePlugin(stranger, L"Default.rvi")},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.result, 0) << row.operation;
    EXPECT_TRUE(LogHas(std::wstring(L"Couldn't get server in ") + row.operation)) << row.operation;
  }
  EXPECT_TRUE(LogHas(L"ToolTray("));
}

TEST_F(ToolTrayTest, TipsAreShownAsTheyAreAndCutTo63) {
  RVHandle server = ShowNumber(2722, 123);
  recorder->Clear();
  // Percent sequences are stored as given, not expanded. Both icons take the tip, the tray sees
  // only Modified events, and the picture stays the same.
  EXPECT_EQ(tray->setIconTip(server, L"Deathmatch 50% full %s %n"), 1);
  EXPECT_EQ(InTray(2722)->tip, L"Deathmatch 50% full %s %n");
  EXPECT_EQ(InTray(2723)->tip, L"Deathmatch 50% full %s %n");
  for (const auto& e : recorder->Events()) EXPECT_EQ(e.change, RecordingTray::Change::Modified);
  EXPECT_EQ(Shown(2722), Drawn(Small(2), Small(3)));  // the picture stays

  const std::wstring eighty(80, L'w');
  // An 80-character tip is cut to its first 63 characters.
  tray->setIconTip(server, eighty.c_str());
  EXPECT_EQ(InTray(2722)->tip, eighty.substr(0, 63));

  tray->displayIcon(server, false);
  // A tip set while the icon is hidden shows once the icon is shown again.
  tray->setIconTip(server, L"while hidden");
  tray->displayIcon(server, true);
  EXPECT_EQ(InTray(2722)->tip, L"while hidden");
}

TEST_F(ToolTrayTest, IconPluginFilesAndTheDefaultInTheirPlace) {
  // All red background, nothing drawn over it.
  {
    std::ofstream red(program / "icons" / "red.rvi");
    red << "background\n";
    // Sixteen rows of sixteen characters under a background header; the test expects this file to
    // render as allRed.
    for (int i = 0; i < 16; ++i) red << "5555555555555555\n";
  }
  {
    std::ofstream broken(program / "icons" / "short.rvi");
    broken << "background\n00000000\n";
  }
  // A folder named like an icon file, which the row for it expects to end in the default picture.
  std::filesystem::create_directory(program / "icons" / "folder.rvi");
  Pixels allRed(32 * 32, 0xFFFF0000u);

  const struct {
    const wchar_t* name;
    int result;
    bool red;
  } rows[] = {
      {L"red.rvi", 1, true},
      {L"missing.rvi", 1, false},       // the default serves
      {L"", 1, false},                  // names the folder itself
      {L"folder.rvi", 1, false},
      {L"../icons/red.rvi", 1, false},  // nothing outside the icons folder
      {L"/etc/passwd", 1, false},
      {L"short.rvi", 0, false},         // refused
  };
  // Each row uses a new server and steps the ids down by 2, so no two rows share an icon.
  UINT id = 2722;
  for (const auto& row : rows) {
    RVHandle server;
    ASSERT_EQ(tray->addServerIcon(server, window, id, id + 1), 1);
    // A type can be set before any file is loaded; it returns 1.
    EXPECT_EQ(tray->setIconType(server, 1), 1);  // before any file: a transparent picture
    tray->displayIcon(server, true);
    // Names that point nowhere usable, outside the icons folder, or at a folder return 1 and fall
    // back to the default file. The truncated file returns 0.
    EXPECT_EQ(tray->initializePlugin(server, row.name), row.result) << row.name;
    if (row.result == 1) {
      EXPECT_EQ(Shown(id), row.red ? allRed : Drawn(IconPictureSet::kUp)) << row.name;
    }
    id -= 2;
  }

  // With Default.rvi gone, a missing file has no fallback and returns 0, while an existing file
  // still loads.
  std::filesystem::remove(program / "icons" / "Default.rvi");
  RVHandle orphan;
  tray->addServerIcon(orphan, window, 2000, 2001);
  EXPECT_EQ(tray->initializePlugin(orphan, L"missing.rvi"), 0);
  EXPECT_EQ(tray->initializePlugin(orphan, L"red.rvi"), 1);
}

TEST_F(ToolTrayTest, AnEditedIconFileIsReadAgain) {
  const std::filesystem::path file = program / "icons" / "edited.rvi";
  auto write = [&](char colour) {
    std::ofstream out(file, std::ios::trunc);
    out << "background\n";
    for (int i = 0; i < 16; ++i) out << std::string(16, colour) << "\n";
  };
  write('5');
  const Pixels red(32 * 32, 0xFFFF0000u);
  RVHandle server;
  ASSERT_EQ(tray->addServerIcon(server, window, 2600, 2601), 1);
  ASSERT_EQ(tray->setIconType(server, 1), 1);
  tray->displayIcon(server, true);
  ASSERT_EQ(tray->initializePlugin(server, L"edited.rvi"), 1);
  ASSERT_EQ(Shown(2600), red);
  // Same size, a later time: another picture. Then a broken file: refused.
  const auto time = std::filesystem::last_write_time(file);
  write('0');
  std::filesystem::last_write_time(file, time + std::chrono::seconds(2));
  ASSERT_EQ(tray->initializePlugin(server, L"edited.rvi"), 1);
  EXPECT_NE(Shown(2600), red);
  {
    std::ofstream out(file, std::ios::trunc);
    out << "background\n00000000\n";
  }
  // The truncated file is refused with 0.
  EXPECT_EQ(tray->initializePlugin(server, L"edited.rvi"), 0);
  write('5');
  // Set 4 seconds after the original time, so it is newer than the previous +2 second stamp.
  std::filesystem::last_write_time(file, time + std::chrono::seconds(4));
  ASSERT_EQ(tray->initializePlugin(server, L"edited.rvi"), 1);
  EXPECT_EQ(Shown(2600), red);
}

TEST_F(ToolTrayTest, ShellComingBackGetsExactlyTheShownIconsAgain) {
  ASSERT_EQ(tray->addMainIcon(window, L"Ravensight", kMainMessage), 1);
  RVHandle big = ShowNumber(2722, 123);
  RVHandle hidden = ShowNumber(2720, 5);
  tray->displayIcon(hidden, false);
  RVHandle small = ShowNumber(2718, 5);
  const std::vector<UINT> before = SortedIds();
  ASSERT_EQ(before, (std::vector<UINT>{2718, 2722, 2723}));

  // TrayAppeared announces that the shell came back; the handler sees it once and re-adds the
  // icons. The re-added set matches the earlier one, so the hidden server and the program icon
  // stay out.
  TrayAppeared();  // the shell forgot everything and says so
  EXPECT_EQ(taskbarCreated, 1);
  EXPECT_EQ(SortedIds(), before);
  // The second icon comes back with its own picture and callback message.
  EXPECT_EQ(Shown(2723), Drawn(-1, Small(1)));
  EXPECT_EQ(InTray(2723)->uCallbackMessage, 2723u);

  // Later changes go on from the re-added state.
  tray->setIconNumber(big, 12);
  EXPECT_EQ(SortedIds(), (std::vector<UINT>{2718, 2722}));
  // Removing the two shown servers brings the program icon back.
  tray->removeServerIcon(small);
  tray->removeServerIcon(big);
  EXPECT_EQ(Ids(), std::vector<UINT>{kMainMessage});
}

// The flash thread only keeps time: every change reaches the tray from the
// GUI thread (this one). Buddy, number, buddy; off ends on the number.
TEST_F(ToolTrayTest, BuddyFlashAlternatesOnTheGuiThreadAndEndsOnTheNumber) {
  RVHandle server = ShowNumber(2722, 123);
  const Pixels buddy = Drawn(IconPictureSet::kBuddy);
  const Pixels low = Drawn(Small(2), Small(3));
  const Pixels high = Drawn(-1, Small(1));
  recorder->Clear();

  // The flash alternates the buddy picture and the number on both icons, so each step waits until
  // the next expected picture appears.
  ASSERT_EQ(tray->setBuddyFlash(server, true), 1);
  ASSERT_TRUE(PumpUntil([&] { return Shown(2722) == buddy; }));
  EXPECT_EQ(Shown(2723), buddy);  // both icons flash
  ASSERT_TRUE(PumpUntil([&] { return Shown(2722) == low; }));
  EXPECT_EQ(Shown(2723), high);
  ASSERT_TRUE(PumpUntil([&] { return Shown(2722) == buddy; }));
  // A second request to flash returns 1.
  EXPECT_EQ(tray->setBuddyFlash(server, true), 1);  // already flashing: no second thread

  tray->setBuddyFlash(server, false);
  ASSERT_TRUE(PumpUntil([&] { return Shown(2722) == low; }));
  EXPECT_EQ(Shown(2723), high);

  // Every recorded change carries this thread's id, as set up by SetGuiThread.
  const DWORD gui = GetCurrentThreadId();
  const auto events = recorder->Events();
  ASSERT_FALSE(events.empty());
  for (const auto& e : events) EXPECT_EQ(e.icon.callerThread, gui);
  // The pictures strictly alternate: never two buddies or two numbers in a row.
  std::vector<bool> firstIcon;
  for (const auto& e : events)
    if (e.icon.uID == 2722) firstIcon.push_back(e.argb == buddy);
  for (std::size_t i = 1; i < firstIcon.size(); ++i) EXPECT_NE(firstIcon[i], firstIcon[i - 1]) << i;
}

TEST_F(ToolTrayTest, RemovingAFlashingServerEndsItsThreadAndNothingFollows) {
  RVHandle server = ShowNumber(2722, 123);
  tray->setBuddyFlash(server, true);
  ASSERT_TRUE(PumpUntil([&] { return Shown(2722) == Drawn(IconPictureSet::kBuddy); }));
  // removeServerIcon returns only after the flash thread has ended, and no tray icon remains.
  ASSERT_EQ(tray->removeServerIcon(server), 1);  // waits for the thread, which never waits for us
  EXPECT_TRUE(GetTrayIcons().empty());
  const std::size_t count = recorder->Events().size();
  // Flash steps still queued on this thread find no server and record nothing.
  PumpPendingMessages();  // steps queued before the removal find nothing
  EXPECT_EQ(recorder->Events().size(), count);

  // Many at once, removed while their threads are between steps.
  std::vector<RVHandle> servers;
  // Twenty servers, ids 2700 to 2738, each showing 150 on two icons and flashing.
  for (UINT id = 2700; id < 2740; id += 2) {
    servers.push_back(ShowNumber(id, 150));
    tray->setBuddyFlash(servers.back(), true);
  }
  // One pump so that flash steps are under way before the removals.
  PumpPendingMessages();
  for (const RVHandle& s : servers) EXPECT_EQ(tray->removeServerIcon(s), 1);
  EXPECT_TRUE(GetTrayIcons().empty());
  const std::size_t after = recorder->Events().size();
  PumpPendingMessages();
  EXPECT_EQ(recorder->Events().size(), after);
}

TEST_F(ToolTrayTest, DestroyingTheTrayStopsFlashingAndLeavesNoIcon) {
  ASSERT_EQ(tray->addMainIcon(window, L"Ravensight", kMainMessage), 1);
  RVHandle server = ShowNumber(2722, 4567);
  tray->setBuddyFlash(server, true);
  ASSERT_TRUE(PumpUntil([&] { return Shown(2722) == Drawn(IconPictureSet::kBuddy); }));
  // Destroying the tray removes the program and server icons, and nothing is recorded after the
  // queued messages are handled.
  tray.reset();
  EXPECT_TRUE(GetTrayIcons().empty());
  const std::size_t count = recorder->Events().size();
  PumpPendingMessages();
  EXPECT_EQ(recorder->Events().size(), count);
}

}  // namespace test_ToolTray
