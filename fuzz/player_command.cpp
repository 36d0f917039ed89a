// Players-list commands (Kick, Ban) made from a template and the clicked
// row's cells, the player's name first. Input: the template, then the cells,
// separated by NUL bytes (UTF-8). Checked: a command that is sent is the
// template with each "%N%" replaced by cell N and each "%%" by '%', and no
// cell brought a double quote, a ';' or a line end into it: a name never
// ends the command or starts another.
//
// What the lane's table says of it: a players-list command template and a row's
// cells, separated by NUL bytes; a command that is sent is the template with
// each %N% replaced by its cell and %% by %, with no quote, ; or line end but
// the template's own, and one refused says why (seeds in
// corpus/player_command/: the plug-ins' templates, and templates and cells
// refused for each reason)
#include "admin/PlayerCommand.h"

#include "win/text.h"

#include "FuzzSplit.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The command as the template means it.
std::wstring Expected(const std::wstring& commandTemplate, const std::vector<std::wstring>& cells) {
  std::wstring out;
  for (std::size_t i = 0; i < commandTemplate.size(); ++i) {
    if (commandTemplate[i] != L'%') {
      out += commandTemplate[i];
      continue;
    }
    std::size_t end = i + 1;
    std::size_t number = 0;
    while (end < commandTemplate.size() && commandTemplate[end] >= L'0' && commandTemplate[end] <= L'9')
      number = number * 10 + (commandTemplate[end++] - L'0');
    if (end < commandTemplate.size() && commandTemplate[end] == L'%' && end > i + 1) {
      out += cells.at(number - 1);
      i = end;
    } else if (end == i + 1 && end < commandTemplate.size() && commandTemplate[end] == L'%') {
      out += L'%';
      ++i;
    } else {
      __builtin_trap();  // a directive that a sent command may not hold
    }
  }
  return out;
}

std::size_t Breaks(const std::wstring& text) {
  std::size_t n = 0;
  for (wchar_t c : text) n += c == L'"' || c == L';' || c == L'\r' || c == L'\n';
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::vector<std::string> parts = SplitAtNul(bytes, size);
  const std::wstring commandTemplate = win::Utf8ToWide(parts[0]);
  std::vector<std::wstring> cells;
  for (std::size_t i = 1; i < parts.size(); ++i) cells.push_back(win::Utf8ToWide(parts[i]));
  const std::vector<std::wstring> titles = {L"Name", L"Score", L"Ping"};
  const PlayerCommand command = PlayerCommand::Format(commandTemplate, cells, titles);
  if (!command.ok) {
    if (command.text.rfind(L"The command was not sent: ", 0) != 0) __builtin_trap();
    return 0;
  }
  const std::wstring expected = Expected(commandTemplate, cells);
  if (command.text != expected) {
    std::fprintf(stderr, "sent %s\nmeant %s\n", win::WideToUtf8(command.text).c_str(),
                 win::WideToUtf8(expected).c_str());
    __builtin_trap();
  }
  // Only the template's own quotes, semicolons and line ends.
  if (Breaks(command.text) != Breaks(commandTemplate)) __builtin_trap();
  return 0;
}
