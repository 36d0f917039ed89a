// What the web output of one server has told the user. A pass runs at every
// refresh, so a problem that stays (a missing style file, a template that is
// a named pipe, an upload refused) would be told at every pass, each time
// raising the error window over whatever the user was doing. A report is told
// once; it is told again only after a complete pass went without it (the
// cause went away and came back), when its text changes (another folder,
// another reason) or when the server's web settings changed (the user tried
// something else). A pass that was stopped forgets nothing.
#pragma once

#include <set>
#include <string>

class WebReports {
 public:
  // `settings`: what the pass works from, in one text; another one than the
  // last pass's forgets what was told.
  void BeginPass(const std::wstring& settings);
  // Tells the error window unless the report was told and has not gone away
  // since; true when told.
  bool Tell(const wchar_t* title, const std::wstring& text);
  void EndPass(bool complete);
  // Through `reports` when there are any, else straight to the error window.
  static bool Tell(WebReports* reports, const wchar_t* title, const std::wstring& text);

 private:
  std::set<std::wstring> m_told;
  std::set<std::wstring> m_thisPass;
  std::wstring m_settings;
};
