// The host around one plug-in, as the program has it: a host window that
// receives RVHM_PINGDONE, the plug-in's host object, and one server with
// real settings and live data, pinged on its worker thread.
#pragma once

#include "RVServices/RVHandle.h"
#include "win/types.h"

#include <map>
#include <memory>
#include <string>

class ConsoleReply;
class RVSettings;
class RuntimeServerData;
class ServerPlugin;

class ProbeHost {
 public:
  ProbeHost();
  // Removes the server (its worker ends first), unloads the plug-in; after a
  // ping given up on, stops the worker as at the program's quit.
  ~ProbeHost();
  ProbeHost(const ProbeHost&) = delete;
  ProbeHost& operator=(const ProbeHost&) = delete;

  // False when the file is not a usable plug-in (reported in the error log).
  bool Load(const std::wstring& path);
  // A console password is stored in the server's plug-in key first, as the
  // console's settings page stores a remembered one, so that the plug-in's
  // session starts with it; a mailbox user name with it, as the login pane
  // stores a remembered login, and a mailbox's CA file ("CAFile") when not
  // empty. False when the plug-in did not take the server or the login could
  // not be stored.
  bool AddServer(const std::wstring& host, int port, int timeout, const std::wstring* consolePassword = nullptr,
                 const std::wstring* mailboxUser = nullptr, const std::wstring& mailboxCaFile = {});
  enum class PingEnd { kDone, kNotStarted, kGaveUp };
  // One ping on the server's worker; kGaveUp when it did not end within
  // PingWaitSeconds, and then the process's shutdown is begun (the ping's
  // network waits give up) as the program begins it at a quit.
  PingEnd PingOnce(int timeout);
  static int PingWaitSeconds(int timeout);
  // A host ended with a worker that did not stop: its plug-in is still
  // loaded and in use, and the process must end without unloading it.
  static bool WorkersLeftRunning();
  // Sets the server's join application, parameters and extra text, then
  // joins it through the host: the plug-in's answer.
  int Join(const std::wstring& application, const std::map<int, std::wstring>& params, const std::wstring& custom);
  // One command through the server's remote-console session; the session's
  // answer (RVPM_CONSOLECOMMAND). After 1 or 0 the reply is complete unless
  // the exchange did not end within the wait.
  int SendConsoleCommand(const std::wstring& command, int timeout, ConsoleReply& reply);

  ServerPlugin* GetPlugin() const { return m_plugin.get(); }
  RuntimeServerData* GetData() const { return m_data; }

 private:
  static win::LRESULT WindowProc(win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
  bool StoreLogin(const std::wstring& password, const std::wstring* user, const std::wstring& caFile);

  win::HWND m_window = nullptr;
  std::unique_ptr<ServerPlugin> m_plugin;
  RVSettings* m_settings = nullptr;
  RuntimeServerData* m_data = nullptr;
  RVHandle m_server{""};
  bool m_added = false;
};
