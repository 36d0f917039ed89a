// The help page beside the program: opening it, at the section about the
// pane that is shown, and saying why it could not be opened, always with
// the page's path so that the user can open it by hand.
//
// The page is help/index.html beside the program (source app/help/, installed
// by the build with rv_program_files, as is the default icon plug-in, into
// build/bin/ and, for the tests that run the program in process, build/tests/).
// F1 opens it at the shown pane's section: a table from the host panes'
// templates to the page's ids, the plug-ins' Admin pane to "console", their
// other panes to "pluginpanes"; the URL is one file:// URL with the section as
// its fragment. The window menu's and the tray's Help open the page itself. The
// desktops' openers (gio, kde-open, exo-open) and a browser named by $BROWSER
// get the whole URL; xdg-open without a desktop hands a browser it finds by the
// file's type only the path, and the page then opens at its top. A page that is
// not there is told with its path before any opener starts.
#pragma once

#include "win/types.h"

#include <string>

class IRVPane;

namespace helppage {

// "<programFolder>/help/index.html".
std::wstring PathIn(const std::wstring& programFolder);
// The page as a file:// URL ending in "#section": a plain path cannot carry
// the section.
std::wstring UrlOf(const std::wstring& path, const std::wstring& section);
// The id of the page's section about the pane; empty for none (the page
// opens at its top).
std::wstring SectionOf(IRVPane* pane);

// Opens the page of the program folder at the section (empty: the page
// itself). A failure to start its opener is told at once; an opener that
// gives up soon after is told by posting `notShownMessage` (wParam its exit
// status) to `owner`, which answers it with ReportNotShown.
void Open(win::HWND owner, const std::wstring& programFolder, const std::wstring& section,
          win::UINT notShownMessage);
void ReportNotShown(win::HWND owner, const std::wstring& programFolder, int status);

}  // namespace helppage
