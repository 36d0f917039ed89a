// rvprobe: loads one plug-in through the real host, pings one server once
// on its worker thread and prints what the plug-in found; or sends one
// console command through the server's remote-console session and prints
// the reply lines.
#include "ConsoleReply.h"
#include "ProbeArguments.h"
#include "ProbeHost.h"
#include "ProbeReport.h"
#include "RVHostApi/RVServerState.h"
#include "data/RuntimeServerData.h"
#include "TemporaryRegistry.h"

#include "RVServices/RVError.h"
#include "RVServices/RVResult.h"
#include "win/text.h"
#include "win/window.h"

#include <cstdlib>
#include <iostream>

namespace {

enum ExitCode { kAnswered = 0, kNoAnswer = 1, kUsageOrLoadError = 2 };

int Console(ProbeHost& host, const ProbeArguments& args) {
  if (args.pingFirst && host.PingOnce(args.timeout) != ProbeHost::PingEnd::kDone) {
    std::cerr << "rvprobe: the ping did not end in time\n";
    return kNoAnswer;
  }
  ConsoleReply reply;
  const int result = host.SendConsoleCommand(args.command, args.timeout, reply);
  for (const std::wstring& line : reply.Lines()) std::cout << ProbeText(line) << '\n';
  if (result == RV_NOT_INITIALIZED) {
    std::cerr << "rvprobe: the plug-in has no remote console for the server\n";
    return kUsageOrLoadError;
  }
  if (result != RV_OK) return kNoAnswer;
  if (!reply.IsComplete()) {
    std::cerr << "rvprobe: the command's exchange did not end in time\n";
    return kNoAnswer;
  }
  return reply.TimedOut() ? kNoAnswer : kAnswered;
}

int Probe(const ProbeArguments& args) {
  ProbeHost host;
  if (!host.Load(args.pluginPath)) {
    std::cerr << "rvprobe: " << win::WideToUtf8(args.pluginPath) << " is not a usable plug-in\n";
    return kUsageOrLoadError;
  }
  if (!host.AddServer(args.host, args.port, args.timeout, args.console || args.mailbox ? &args.password : nullptr,
                      args.mailbox ? &args.user : nullptr, args.caFile)) {
    std::cerr << "rvprobe: the plug-in did not take the server\n";
    return kUsageOrLoadError;
  }
  if (args.console) return Console(host, args);
  const std::size_t logBefore = RVError::GetInstance()->GetLog().size();
  const ProbeHost::PingEnd end = host.PingOnce(args.timeout);
  if (end == ProbeHost::PingEnd::kDone)
    PrintProbeReport(host.GetData(), host.GetPlugin(), std::cout);
  else
    PrintNoResultReport(host.GetPlugin(), end == ProbeHost::PingEnd::kGaveUp,
                        ProbeHost::PingWaitSeconds(args.timeout), std::cout);
  if (args.join) std::cout << "Join: " << host.Join(args.joinApplication, args.joinParams, args.joinCustom) << '\n';
  if (end != ProbeHost::PingEnd::kDone) {
    std::cerr << (end == ProbeHost::PingEnd::kGaveUp ? "rvprobe: the ping did not end in time\n"
                                                      : "rvprobe: the ping could not be started\n");
    return kNoAnswer;
  }
  // A ping that failed in the plug-in says nothing about the server.
  if (RVError::GetInstance()->GetLog().size() != logBefore) return kNoAnswer;
  return host.GetData()->GetState() == RV_STATE_DOWN ? kNoAnswer : kAnswered;
}

}  // namespace

int main(int argc, char** argv) {
  ProbeArguments args;
  std::string error;
  if (!args.Parse(argc, argv, error)) {
    std::cerr << "rvprobe: " << error << '\n' << ProbeArguments::Usage();
    return kUsageOrLoadError;
  }
  TemporaryRegistry registry;
  if (!registry.IsReady()) {
    std::cerr << "rvprobe: no temporary folder for the settings store\n";
    return kUsageOrLoadError;
  }
  win::SetGuiThread();
  int result = Probe(args);
  // Reports queued by the worker, and records freed behind its last message.
  win::PumpPendingMessages();
  std::wstring log = RVError::GetInstance()->GetLog();
  if (!log.empty()) std::cerr << win::WideToUtf8(log) << '\n';
  if (ProbeHost::WorkersLeftRunning()) {
    // As the program ends then: the worker's code stays mapped to the end.
    registry.Remove();
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(result);
  }
  RVError::Shutdown();
  win::ClearGuiThread();
  return result;
}
