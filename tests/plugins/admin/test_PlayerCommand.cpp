// Players-list commands from their templates: a cell that could change the
// command is refused, with the reason.
#include "admin/PlayerCommand.h"

#include <gtest/gtest.h>

namespace {

// The column titles used in refusals: column 1 is the Name, as in the "%1%" templates, and column
// 8 is the ID, as in the "%8%" templates.
const std::vector<std::wstring> kTitles = {L"Name", L"Score", L"Ping", L"Time", L"Skin", L"Shirt", L"Pants", L"ID"};

// Builds an eight-cell row in kTitles order where only the name and the ID vary; the ID defaults
// to a plain number so that "%8%" passes.
std::vector<std::wstring> Row(const std::wstring& name, const std::wstring& id = L"7") {
  return {name, L"3", L"50", L"1:00", L"base", L"4", L"2", id};
}

}  // namespace

TEST(PlayerCommand, SubstitutesSafeCellsAndRefusesTheRestSayingWhy) {
  struct Case {
    const wchar_t* commandTemplate;
    std::vector<std::wstring> cells;
    const wchar_t* sent;     // null: refused
    const wchar_t* because;  // part of the refusal
  };
  // Cells that a template does not name are never checked, as the "x;y" name with the "%8%"
  // template shows, and a "%%" inside a cell stays literal. Quotes, semicolons, control
  // characters, non-numeric IDs, columns past the row's end and directives other than a numbered
  // "%n%" all refuse the command.
  const Case cases[] = {
      {L"kick \"%1%\"", Row(L"Sarge"), L"kick \"Sarge\"", nullptr},
      {L"banUser \"%1%\"", Row(L"^1Red Baron"), L"banUser \"^1Red Baron\"", nullptr},
      {L"kick \"%1%\"", Row(L"100%% pure"), L"kick \"100%% pure\"", nullptr},
      {L"kick \"%1%\"", Row(L""), L"kick \"\"", nullptr},
      {L"kick # %8%", Row(L"x;y\"", L"12"), L"kick # 12", nullptr},
      {L"kick \"%1%\"", Row(L"a\" ; quit"), nullptr, L"the player's Name holds a double quote"},
      {L"kick \"%1%\"", Row(L"a;quit"), nullptr, L"Name holds"},
      {L"kick \"%1%\"", Row(L"a\rquit"), nullptr, L"Name holds"},
      {L"kick \"%1%\"", Row(L"a\nquit"), nullptr, L"Name holds"},
      {L"kick \"%1%\"", Row(std::wstring(L"a\x01quit")), nullptr, L"Name holds"},
      {L"kick \"%1%\"", Row(std::wstring(L"a\x7fquit")), nullptr, L"Name holds"},
      {L"kick \"%1%\"", Row(std::wstring(L"a\x85quit")), nullptr, L"Name holds"},
      {L"kick # %8%", Row(L"ok", L"1 2"), nullptr, L"the player's ID is not a number"},
      {L"kick # %8%", Row(L"ok", L""), nullptr, L"ID is not a number"},
      {L"kick # %8%", Row(L"ok", L"-3"), nullptr, L"ID is not a number"},
      {L"kick # %8%", {L"only", L"three", L"columns"}, nullptr, L"names column 8 of the players list, which has 3"},
      {L"kick %9%", Row(L"ok"), nullptr, L"names column 9"},
      // Directives the check does not read would take cells unchecked.
      {L"kick %s", Row(L"x;quit"), nullptr, L"its template is not valid"},
      {L"kick \"%1$s\"", Row(L"a\";quit"), nullptr, L"its template is not valid"},
      {L"kick %|1$s|", Row(L"x;quit"), nullptr, L"its template is not valid"},
      {L"say 50% off", Row(L"ok"), nullptr, L"its template is not valid"},
  };
  for (const Case& c : cases) {
    // Either ok holds and text is the finished command, or ok is false and text is the refusal
    // with its reason.
    const PlayerCommand command = PlayerCommand::Format(c.commandTemplate, c.cells, kTitles);
    if (c.sent) {
      EXPECT_TRUE(command.ok) << command.text;
      EXPECT_EQ(command.text, c.sent);
    } else {
      EXPECT_FALSE(command.ok) << command.text;
      // Checking rfind at position 0 tests that the text starts with the prefix.
      EXPECT_EQ(command.text.rfind(L"The command was not sent: ", 0), 0u);
      EXPECT_NE(command.text.find(c.because), std::wstring::npos) << command.text;
    }
  }
}
