/*
 * Builds a console command from a template and the clicked row's cells, and refuses when a cell
 * could change the command. Format first scans the template. Each %N% directive names a 1-based
 * column, and the state of the quotes around it picks the check. Inside double quotes the cell
 * must hold no quote, semicolon or control character; outside them it must be all digits. Only
 * after that does boost::wformat substitute the cells. A refusal comes back with ok false and a
 * message naming the column.
 */
#include "admin/PlayerCommand.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cwctype>

namespace {

// Covers the C0 controls, DEL and the C1 controls.
bool IsControl(wchar_t c) { return c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f); }

bool SafeBetweenQuotes(const std::wstring& cell) {
  for (wchar_t c : cell)
    if (c == L'"' || c == L';' || IsControl(c)) return false;
  return true;
}

bool IsNumber(const std::wstring& cell) {
  // An empty cell is not a number, so an empty cell outside quotes is refused.
  if (cell.empty()) return false;
  for (wchar_t c : cell)
    if (c < L'0' || c > L'9') return false;
  return true;
}

std::wstring ColumnName(std::size_t column, const std::vector<std::wstring>& titles) {
  // Names the column by its title when it has one, else by its 1-based number.
  if (column < titles.size() && !titles[column].empty()) return L"the player's " + titles[column];
  return L"column " + std::to_wstring(column + 1);
}

PlayerCommand Refused(const std::wstring& why) { return {false, L"The command was not sent: " + why}; }

}  // namespace

PlayerCommand PlayerCommand::Format(const std::wstring& commandTemplate, const std::vector<std::wstring>& cells,
                                    const std::vector<std::wstring>& titles) {
  bool quoted = false;
  for (std::size_t i = 0; i < commandTemplate.size(); ++i) {
    const wchar_t c = commandTemplate[i];
    if (c == L'"') {
      // Every double quote toggles the quoted state; there is no escape, so the state at each
      // directive depends only on how many quotes come before it.
      quoted = !quoted;
      continue;
    }
    if (c != L'%') continue;
    if (i + 1 < commandTemplate.size() && commandTemplate[i + 1] == L'%') {
      ++i;  // "%%" is a percent sign
      continue;
    }
    // For example, in "kick %2%" end stops at the closing %, which the check below requires.
    std::size_t end = i + 1;
    while (end < commandTemplate.size() && std::iswdigit(commandTemplate[end])) ++end;
    // Any other directive ("%s", "%1$s", "%|1|") would put a cell in
    // unchecked.
    if (end == i + 1 || end >= commandTemplate.size() || commandTemplate[end] != L'%')
      return Refused(L"its template is not valid.");
    std::size_t number = 0;
    // Capped at 100000 so that a long run of digits cannot overflow; any capped number exceeds the
    // cell count and is refused.
    for (std::size_t d = i + 1; d < end; ++d) number = std::min<std::size_t>(number * 10 + (commandTemplate[d] - L'0'), 100000);
    i = end;
    // For example, %0%, or %5% with 4 cells, is refused.
    if (number == 0 || number > cells.size())
      return Refused(L"it names column " + std::to_wstring(number) + L" of the players list, which has " +
                     std::to_wstring(cells.size()) + L" columns.");
    const std::wstring& cell = cells[number - 1];
    if (quoted && !SafeBetweenQuotes(cell))
      return Refused(ColumnName(number - 1, titles) +
                     L" holds a double quote, a semicolon or a control character, which would change the command.");
    if (!quoted && !IsNumber(cell)) return Refused(ColumnName(number - 1, titles) + L" is not a number.");
  }
  try {
    boost::wformat formatter(commandTemplate);
    // Every cell is fed in, though the template may name only some of them, so too_many_args is
    // off; other format errors throw.
    formatter.exceptions(boost::io::all_error_bits ^ boost::io::too_many_args_bit);
    // Cells are fed in column order, so %N% receives cells[N-1].
    for (const std::wstring& cell : cells) formatter % cell;
    return {true, formatter.str()};
  } catch (const boost::io::format_error&) {
    return Refused(L"its template is not valid.");
  }
}
