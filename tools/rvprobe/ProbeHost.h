// The host around one plug-in, as the program has it: a host window that
// receives RVHM_PINGDONE, the plug-in's host object, and one server with
// real settings and live data, pinged on its worker thread.
#pragma once

#include "RVServices/RVHandle.h"
#include "win/types.h"

#include <map>
#include <memory>
#include <string>

class RVSettings;
class RuntimeServerData;
class ServerPlugin;

class ProbeHost {
 public:
  ProbeHost();
  // Removes the server (its worker ends first), unloads the plug-in.
  ~ProbeHost();
  ProbeHost(const ProbeHost&) = delete;
  ProbeHost& operator=(const ProbeHost&) = delete;

  // False when the file is not a usable plug-in (reported in the error log).
  bool Load(const std::wstring& path);
  bool AddServer(const std::wstring& host, int port, int timeout);
  // One ping on the server's worker; true when it ended within the wait.
  bool PingOnce(int timeout);
  // Sets the server's join application, parameters and extra text, then
  // joins it through the host: the plug-in's answer.
  int Join(const std::wstring& application, const std::map<int, std::wstring>& params, const std::wstring& custom);

  ServerPlugin* GetPlugin() const { return m_plugin.get(); }
  RuntimeServerData* GetData() const { return m_data; }

 private:
  static win::LRESULT WindowProc(win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);

  win::HWND m_window = nullptr;
  std::unique_ptr<ServerPlugin> m_plugin;
  RVSettings* m_settings = nullptr;
  RuntimeServerData* m_data = nullptr;
  RVHandle m_server{""};
  bool m_added = false;
};
