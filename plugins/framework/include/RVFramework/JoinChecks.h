// Pieces for join hooks that take text from the server into the command
// line: reading a rule of the last published reply, and checking what the
// server sent before it reaches the game client. A refusal is shown to the
// user (caption "Ravensight Error: Join") with no lock held.
#pragma once

#include <string>

class IRVServerData;

// Shown when the server has not been queried (or lacks the rule a join needs).
inline constexpr wchar_t kJoinUpdateFirst[] = L"You must update this server's data before a join can occur";
inline constexpr wchar_t kJoinErrorCaption[] = L"Ravensight Error: Join";

// One rule of the displayed "PropertiesTable": the first row whose column 0
// is exactly `key`. `rows` is the table's row count (0: never answered).
struct JoinRule {
  int rows = 0;
  bool found = false;
  std::wstring value;
};
JoinRule ReadJoinRule(IRVServerData* data, const std::wstring& key);

// Decimal digits only, 1 to 65535.
bool IsJoinPort(const std::wstring& text);
// A plain folder name: letters, digits, '_', '-' and '.', not starting with
// '-' or '.', at most 64 characters.
bool IsPlainFolderName(const std::wstring& text);
// A name that may stand between double quotes on a command line: no '"',
// ';', CR, LF or other control characters.
bool IsSafeServerName(const std::wstring& text);

// A server address that goes into a command line as it is: a host name or an
// IP address (letters, digits and any other character but blanks, quotes,
// backslashes and control characters), not starting with '-' or '+', at most
// 255 characters.
bool IsJoinAddress(const std::wstring& text);

// Message box without owner, caption kJoinErrorCaption, OK. Gives false, so
// that a hook can `return RefuseJoin(...)`.
bool RefuseJoin(const std::wstring& text);

// The server address of the settings, read by a builder under their lock:
// refused (false, the user told) when it is not IsJoinAddress. Call with no
// lock held.
bool CheckJoinAddress(const std::wstring& address);

// The game port from rule `key` ("hostport"): missing, empty or no rows ->
// the update message; not a port -> a refusal naming the rule. True with the
// port otherwise.
bool GetJoinPortFromRule(IRVServerData* data, const std::wstring& key, std::wstring& port);
// The game folder from rule `key`: no rows -> the update message, false;
// missing or empty -> true with an empty folder; not a plain folder name ->
// a refusal, false.
bool GetGameFolderFromRule(IRVServerData* data, const std::wstring& key, std::wstring& folder);

// A value written between double quotes so that the Windows splitting rules
// give it back unchanged (quotes and the backslashes before them escaped).
std::wstring QuoteJoinValue(const std::wstring& value);
