// One refresh pass of the real server manager, headless: the program's
// engine bound to a message window of the main thread, a settings store and
// program folder of its own in a temporary folder, one plug-in, and N
// servers that are all started at once. Measures until every server's first
// ping-done work is over.
#pragma once

#include "RVServices/RVHandle.h"
#include "win/types.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

struct RefreshResult {
  int servers = 0;
  int monitored = 0;  // the others (beyond the tray's id pool) are refreshed once
  int finished = 0;   // first ping done
  int answered = 0;   // up after it
  double setupSeconds = 0;
  double setupCpuSeconds = 0;
  double wallSeconds = 0;
  double cpuSeconds = 0;
  double mainCpuSeconds = 0;  // the main (GUI) thread's share
  long peakKilobytes = 0;
};

class RefreshPass {
 public:
  // Makes the temporary folder and points the settings store into it; call
  // before anything touches the registry.
  RefreshPass();
  ~RefreshPass();
  RefreshPass(const RefreshPass&) = delete;
  RefreshPass& operator=(const RefreshPass&) = delete;

  // Loads <pluginFolder>/<name>.rvplugin alone; false (with a message in
  // error) when it is not there or not valid.
  bool LoadPlugin(const std::wstring& pluginFolder, const std::wstring& name, std::string& error);
  // Adds the servers (address, port) of the plug-in with that query time-out.
  void AddServers(const std::vector<std::pair<std::wstring, int>>& servers, int timeoutSeconds);
  // Starts every server and waits (at most limitSeconds) for every first ping.
  RefreshResult Run(int limitSeconds);
  // A later pass: refreshes every server again (their workers exist now)
  // and waits for every ping. Only servers, finished, answered and the times.
  RefreshResult RunAgain(int limitSeconds);
  // CPU time used while the engine sits with its servers monitored and
  // nothing due, over `seconds`, as a percentage of one CPU.
  double IdleCpuPercent(double seconds);

 private:
  RefreshResult Measure(int limitSeconds, bool first);
  static win::LRESULT WindowProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);

  std::string m_folder;
  win::HWND m_window = nullptr;
  std::wstring m_plugin;
  std::vector<RVHandle> m_servers;
  double m_setupSeconds = 0;
  double m_setupCpuSeconds = 0;
};
