/*
 * Supplies its own query bytes and reply header; Network sends, waits and parses as before.
 */
#include "gamespy2/GSNetwork3.h"

namespace gamespy2 {

namespace {

constexpr char kQueryV3[] = "\xFE\xFD\x00\x7E\x37\x2A\x00\xFF\xFF\xFF";
constexpr char kHeaderV3[] = "\x00\x7E\x37\x2A\x00";

}  // namespace

// Subtracting one drops the literal's terminator but keeps its embedded zero bytes.
std::string_view GSNetwork3::GetQuery() const { return {kQueryV3, sizeof kQueryV3 - 1}; }

std::string_view GSNetwork3::GetReplyHeader() const { return {kHeaderV3, sizeof kHeaderV3 - 1}; }

}  // namespace gamespy2
