// A players-list command (Kick, Ban) made from its template and the clicked
// row. The template names cells as %N% (column N-1). A player's name is text
// the player chose, and the command runs with admin rights on the server, so
// a cell goes in only when it cannot change the command: between double
// quotes it may hold no '"', ';' or control character (CR and LF among
// them); outside quotes it must be a number (decimal digits). A template
// that names a column the row does not have is refused too, and so is one
// with a '%' that is neither "%N%" nor "%%".
#pragma once

#include <string>
#include <vector>

struct PlayerCommand {
  bool ok = false;
  // The command to send when ok, else why it was refused.
  std::wstring text;

  // titles: the columns' titles, for the refusal texts (may be shorter).
  static PlayerCommand Format(const std::wstring& commandTemplate, const std::vector<std::wstring>& cells,
                              const std::vector<std::wstring>& titles);
};
