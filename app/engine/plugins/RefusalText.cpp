#include "plugins/RefusalText.h"

#include <cwctype>

namespace RefusalText {
namespace {

bool StartsWith(const std::wstring& text, const std::wstring& head) { return text.rfind(head, 0) == 0; }

bool CutEnd(std::wstring& text, const std::wstring& tail) {
  if (text.size() < tail.size() || text.compare(text.size() - tail.size(), tail.size(), tail) != 0) return false;
  text.resize(text.size() - tail.size());
  return true;
}

bool IsExtender(const std::wstring& path) {
  std::wstring end = path.size() < 11 ? path : path.substr(path.size() - 11);
  for (wchar_t& c : end) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return end == L".rvpluginex";
}

}  // namespace

std::wstring TrialWords(const std::wstring& why) {
  std::wstring rest = why;
  const bool afterUnload = CutEnd(rest, L" after its unload");
  const std::wstring after = afterUnload ? L", after it was unloaded" : L"";
  if (StartsWith(rest, L"a trial load ended with ")) {
    rest.erase(0, 24);
    // The helper's exit before it said it finished is the file's doing too.
    CutEnd(rest, L" before it finished");
    return (StartsWith(rest, L"SIG") ? L"it crashed with " : L"it ended the process with ") + rest + after;
  }
  if (StartsWith(rest, L"a trial load did not end within ")) return L"it" + rest.substr(12) + after;
  if (StartsWith(rest, L"it ")) return rest + after;
  return {};  // the helper's own failure, not the file's
}

bool Kept(Ground ground) { return ground != Ground::kTrialNow && ground != Ground::kHelper; }

std::wstring Text(const std::wstring& path, Ground ground, const std::wstring& why, bool advice) {
  const std::wstring words = TrialWords(why);
  if (ground == Ground::kTrialNow && words.empty()) ground = Ground::kHelper;
  std::wstring text = L"The plugin file " + path + (Kept(ground) ? L" is refused" : L" is not loaded at this start");
  switch (ground) {
    case Ground::kEarlierStart: text += L". At an earlier start, " + why + L"."; break;
    case Ground::kThisStart: text += L". At this start, " + why + L"."; break;
    // The user made one start: the one before the restart was not another.
    case Ground::kRestart: text += L". At this start, " + why + L", and Ravensight started again without it."; break;
    case Ground::kTrial:
    case Ground::kTrialNow:
      text += L". Ravensight tried it in a separate process before loading it, and there " +
              (words.empty() ? why : words) + L".";
      break;
    case Ground::kHelper: text += L": its trial in a separate process could not be made (" + why + L")."; break;
  }
  if (!advice) return text;
  text += IsExtender(path) ? L"\r\nThe plugins it extends are used without it."
                           : L"\r\nIts servers are shown without a plugin and are not monitored until it loads "
                             L"again; their settings are kept.";
  if (!Kept(ground)) return text + L"\r\nIt is tried again at the next start.";
  return text + L"\r\nTo have it tried again as it is, choose " + kRetryCommand +
         L" in the window menu and start Ravensight again. Or update the file (a changed file is tried again "
         L"by itself), or remove it.";
}

}  // namespace RefusalText
