#include "gamespy2/GSNetwork3.h"

namespace gamespy2 {

namespace {

constexpr char kQuery[] = "\xFE\xFD\x00\x7E\x37\x2A\x00\xFF\xFF\xFF";
constexpr char kHeader[] = "\x00\x7E\x37\x2A\x00";

}  // namespace

std::string_view GSNetwork3::GetQuery() const { return {kQuery, sizeof kQuery - 1}; }

std::string_view GSNetwork3::GetReplyHeader() const { return {kHeader, sizeof kHeader - 1}; }

}  // namespace gamespy2
