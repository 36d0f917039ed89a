#include "plugins/SignalHandlingCheck.h"

#include "RVServices/RVError.h"
#include "win/signalstate.h"
#include "win/text.h"

namespace {
// The plug-in whose calls on this thread a Batch checks at its end.
thread_local const SignalHandlingCheck::Plugin* t_batched = nullptr;
thread_local unsigned long t_looks = 0;
}  // namespace

SignalHandlingCheck::SignalHandlingCheck(std::shared_ptr<Plugin> plugin)
    : m_plugin(std::move(plugin)),
      m_restoresBefore(win::SignalHandlingRestores()),
      m_inBatch(m_plugin.get() == t_batched) {}

SignalHandlingCheck::~SignalHandlingCheck() {
  if (m_inBatch) return;
  // A load or an unload sets it back itself: its restores count too.
  ++t_looks;
  win::RestoreSignalHandling();
  if (win::SignalHandlingRestores() == m_restoresBefore || m_plugin->reported.exchange(true)) return;
  const std::wstring text = ReportText(m_plugin->fileName, win::LastSignalHandlingChange());
  RVError::GetInstance()->SetError(L"Plugin Error", text.c_str());
}

std::wstring SignalHandlingCheck::ReportText(const std::wstring& fileName, const std::string& change) {
  return L"The plugin \"" + fileName +
         L"\" changed how Ravensight handles a request to end (SIGTERM, SIGINT or SIGHUP), or set a timer that "
         L"would end it (" +
         win::Utf8ToWide(change) + L").\r\nRavensight set its own handling back; contact the plugin's author.";
}

unsigned long SignalHandlingCheck::Looks() { return t_looks; }

SignalHandlingCheck::Batch::Batch(std::shared_ptr<Plugin> plugin) : m_check(plugin), m_outer(t_batched) {
  t_batched = plugin.get();
}

// The batch's own check runs after this: once the calls are no longer batched.
SignalHandlingCheck::Batch::~Batch() { t_batched = m_outer; }
