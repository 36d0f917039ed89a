// The prompter in force until the program sets one: message boxes go to
// standard error and get their default button; choosers are cancelled.
#pragma once

#include "win/prompter.h"

namespace win::detail {

class StderrPrompter : public Prompter {
 public:
  int MessageBox(HWND owner, const std::wstring& text, const std::wstring& caption,
                 UINT type) override;
  bool ChooseFile(const FileChooserRequest& request, std::wstring& path) override;
  bool ChooseFolder(HWND owner, const std::wstring& title, const std::wstring& initialFolder,
                    std::wstring& path) override;
};

}  // namespace win::detail
