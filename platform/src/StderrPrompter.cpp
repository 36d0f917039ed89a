/*
 * Implements the prompter with no user interface. Each call writes a "[caption] text" line to
 * standard error. MessageBox returns the default button that ScriptedPrompter::DefaultButton picks
 * for the type, and both choosers return false without touching the path.
 */
#include "StderrPrompter.h"

#include "win/text.h"

#include <cstdio>

namespace win::detail {

int StderrPrompter::MessageBox(HWND, const std::wstring& text, const std::wstring& caption,
                               UINT type) {
  int answer = ScriptedPrompter::DefaultButton(type);
  // Both strings are converted to UTF-8; fputs adds no newline, so one is appended.
  std::string line = "[" + WideToUtf8(caption) + "] " + WideToUtf8(text) + "\n";
  std::fputs(line.c_str(), stderr);
  return answer;
}

bool StderrPrompter::ChooseFile(const FileChooserRequest& request, std::wstring&) {
  std::string line = "[" + WideToUtf8(request.title) + "] no file chooser here: cancelled\n";
  std::fputs(line.c_str(), stderr);
  return false;
}

bool StderrPrompter::ChooseFolder(HWND, const std::wstring& title, const std::wstring&,
                                  std::wstring&) {
  std::string line = "[" + WideToUtf8(title) + "] no folder chooser here: cancelled\n";
  std::fputs(line.c_str(), stderr);
  return false;
}

}  // namespace win::detail
