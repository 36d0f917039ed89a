/*
 * Decides whether two folder texts are one folder: by file identity when both exist, else by their
 * resolved forms with a trailing separator added, falling back to lexical normal forms when
 * resolving fails.
 */
#include "web/WebFolders.h"

#include "win/text.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

bool SameFolder(const std::wstring& first, const std::wstring& second) {
  if (first.empty() || second.empty()) return false;
  const fs::path a(win::WideToUtf8(first));
  const fs::path b(win::WideToUtf8(second));
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) {
    const bool same = fs::equivalent(a, b, ec);
    if (!ec) return same;
  }
  // Reached when either path is missing or equivalent failed.
  const fs::path ra = fs::weakly_canonical(a, ec);
  if (ec) return a.lexically_normal() == b.lexically_normal();
  const fs::path rb = fs::weakly_canonical(b, ec);
  if (ec) return a.lexically_normal() == b.lexically_normal();
  // weakly_canonical keeps a trailing separator of a path that does not exist.
  return (ra / "").lexically_normal() == (rb / "").lexically_normal();
}
