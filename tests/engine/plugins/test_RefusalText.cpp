// What a user reads of a refused plug-in file, for each kind of refusal: the
// file's full path, what happened in plain words, what it means for its
// servers (or, for an extender, its plug-ins), and what to do.
#include "plugins/RefusalText.h"

#include <gtest/gtest.h>

#include <string>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_RefusalText {

namespace {

using RefusalText::Ground;

const std::wstring kServers =
    L"\r\nIts servers are shown without a plugin and are not monitored until it loads again; their settings are "
    L"kept.";
const std::wstring kWayBack =
    L"\r\nTo have it tried again as it is, choose Retry Refused Plugins in the window menu and start Ravensight "
    L"again. Or update the file (a changed file is tried again by itself), or remove it.";
const std::wstring kNextStart = L"\r\nIt is tried again at the next start.";

TEST(RefusalText, EachKindOfRefusalInPlainWords) {
  struct Case {
    Ground ground;
    const wchar_t* why;
    std::wstring text;
  };
  const std::wstring file = L"The plugin file /opt/rv/plugins/Bad.rvplugin";
  const Case cases[] = {
      // The program's own evidence, kept from an earlier start.
      {Ground::kEarlierStart, L"it crashed in its ping (SIGSEGV)",
       file + L" is refused. At an earlier start, it crashed in its ping (SIGSEGV)." + kServers + kWayBack},
      {Ground::kEarlierStart, L"it hung while loading",
       file + L" is refused. At an earlier start, it hung while loading." + kServers + kWayBack},
      {Ground::kEarlierStart, L"Ravensight ended while loading it, at each of its last two tries",
       file + L" is refused. At an earlier start, Ravensight ended while loading it, at each of its last two tries." + kServers +
           kWayBack},
      // Of this launch, before it started again without the file.
      {Ground::kRestart, L"it hung in AddServer",
       file + L" is refused. At this start, it hung in AddServer, and Ravensight started again without it." +
           kServers + kWayBack},
      {Ground::kThisStart, L"it threw std::runtime_error (\"x\") while loading",
       file + L" is refused. At this start, it threw std::runtime_error (\"x\") while loading." + kServers +
           kWayBack},
      // Its trial's verdicts.
      {Ground::kTrial, L"a trial load ended with SIGSEGV (Segmentation fault)",
       file + L" is refused. Ravensight tried it in a separate process before loading it, and there it crashed "
              L"with SIGSEGV (Segmentation fault)." + kServers + kWayBack},
      {Ground::kTrial, L"a trial load ended with exit status 3 before it finished",
       file + L" is refused. Ravensight tried it in a separate process before loading it, and there it ended the "
              L"process with exit status 3." + kServers + kWayBack},
      {Ground::kTrial, L"a trial load ended with SIGABRT (Aborted) after its unload",
       file + L" is refused. Ravensight tried it in a separate process before loading it, and there it crashed "
              L"with SIGABRT (Aborted), after it was unloaded." + kServers + kWayBack},
      {Ground::kTrial, L"it threw std::runtime_error (\"x\") while loading",
       file + L" is refused. Ravensight tried it in a separate process before loading it, and there it threw "
              L"std::runtime_error (\"x\") while loading." + kServers + kWayBack},
      {Ground::kTrial, L"it changed the handling of SIGTERM",
       file + L" is refused. Ravensight tried it in a separate process before loading it, and there it changed the "
              L"handling of SIGTERM." + kServers + kWayBack},
      // For this start only.
      {Ground::kTrialNow, L"a trial load did not end within 5 seconds",
       file + L" is not loaded at this start. Ravensight tried it in a separate process before loading it, and "
              L"there it did not end within 5 seconds." + kServers + kNextStart},
      {Ground::kTrialNow, L"its trial did not begin: rvplugcheck ended with SIGKILL, twice",
       file + L" is not loaded at this start: its trial in a separate process could not be made (its trial did not "
              L"begin: rvplugcheck ended with SIGKILL, twice)." + kServers + kNextStart},
      {Ground::kHelper, L"a trial load was ended from outside, by SIGKILL (Killed)",
       file + L" is not loaded at this start: its trial in a separate process could not be made (a trial load was "
              L"ended from outside, by SIGKILL (Killed))." + kServers + kNextStart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.why, c.why + wcslen(c.why)));
    EXPECT_EQ(RefusalText::Text(L"/opt/rv/plugins/Bad.rvplugin", c.ground, c.why), c.text);
  }
}

// An extender has no servers of its own; a tool that tries one file gets
// what happened alone.
TEST(RefusalText, AnExtenderAndAToolGetTheirOwnWords) {
  EXPECT_EQ(RefusalText::Text(L"/p/Extra.RVPluginEx", Ground::kEarlierStart, L"it hung in AddServer"),
            L"The plugin file /p/Extra.RVPluginEx is refused. At an earlier start, it hung in AddServer.\r\nThe "
            L"plugins it extends are used without it." + kWayBack);
  EXPECT_EQ(RefusalText::Text(L"/p/Bad.rvplugin", Ground::kTrial, L"a trial load ended with SIGBUS (Bus error)",
                              false),
            L"The plugin file /p/Bad.rvplugin is refused. Ravensight tried it in a separate process before loading "
            L"it, and there it crashed with SIGBUS (Bus error).");
}

}  // namespace

}  // namespace test_RefusalText
