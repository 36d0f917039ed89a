// The host's object for one plug-in library: loads it, checks that it is a
// plug-in, reads its identity strings, and from then on talks to it through
// its exports and messages sent to its message window (GUI thread only).
//
// Constructed loaded and unloaded again at the end of construction; the
// first AddServer loads it again, and from then on it stays loaded until the
// object is destroyed. Every call into the plug-in is guarded: a plug-in that
// throws is reported under "Plugin Error" and the call gives -5 (one that
// throws as it loads is refused), and the program's signal handling is set
// back after it (SignalHandlingCheck). Each call is marked with the file
// (PluginCode::Call), so that a crash in it is blamed on the file.
#pragma once

#include "RVHostApi/IRVPluginPane.h"
#include "RVHostApi/IRVServerData.h"
#include "RVHostApi/IRVServerSettings.h"
#include "RVHostApi/RVPluginExports.h"
#include "RVServices/RVHandle.h"
#include "plugins/SignalHandlingCheck.h"
#include "win/types.h"

#include <memory>
#include <string>
#include <unordered_map>

class RVPluginMenu;
class RVSettings;
class RuntimeServerData;

class ServerPluginBase {
 public:
  // Never throws; a failure leaves IsValid false and is reported.
  ServerPluginBase(const std::wstring& fileName, const std::wstring& folder);
  ServerPluginBase(const ServerPluginBase&) = delete;
  ServerPluginBase& operator=(const ServerPluginBase&) = delete;
  virtual ~ServerPluginBase();

  // 1, or -5. The server's map entry goes.
  virtual int RemoveServer(RVHandle* server);
  // Loads the library when needed; 1, or -5.
  virtual int AddServer(RVHandle* server, IRVServerSettings* settings, IRVServerData* data);
  // Calls the ping export with the server's handle (the start of its ping
  // record); 1, or -5 (also when the library is not loaded).
  virtual int Ping(RVHandle* server);
  // On the ping worker, between queries, when the server is no longer
  // monitored: the plug-in's optional export for it; 1 (also without the
  // export), or -5.
  int Unmonitored(RVHandle* server);
  // 1; -2 when the pane is not one of this plug-in's panes; -5.
  virtual int ShowInPane(RVHandle* server, IRVPluginPane* pane);
  // The plug-in's answer to RVPM_CONTEXTMENU, or -5.
  virtual int FillContextMenu(RVHandle* server, RVPluginMenu* menu);
  // 1, or -5; throws std::invalid_argument when the library is rejected
  // (reported): also when its code threw as it loaded.
  virtual int Load();
  // "it threw <exception> while loading" when the library's start, DllMain,
  // init or set-up threw; empty otherwise.
  const std::wstring& LoadThrow() const { return m_loadThrow; }
  // 1, or -5 when the plug-in failed in its teardown (it then stays loaded).
  virtual int Unload();

  // The one path to the plug-in window. With a server, its settings and live
  // data point at this plug-in for the duration of the send.
  win::LRESULT SendToPlugin(RVHandle* server, win::UINT message, win::WPARAM wParam,
                            win::LPARAM lParam);

  std::wstring GetName() const { return m_name; }
  std::wstring GetVersion() const { return m_version; }
  std::wstring GetInterfaceVersion() const { return m_interfaceVersion; }
  std::wstring GetFileName() const { return m_fileName; }
  std::wstring GetFolder() const { return m_folder; }
  std::wstring GetPath() const { return m_path; }
  RVHandle GetHandle() const { return m_handle; }
  std::wstring GetCredit1() const { return m_credits[0]; }
  std::wstring GetCredit2() const { return m_credits[1]; }
  std::wstring GetCredit3() const { return m_credits[2]; }
  std::wstring GetCredit4() const { return m_credits[3]; }
  std::wstring GetNotice() const { return m_notice; }
  bool IsValid() const { return m_valid; }
  bool IsLoaded() const { return m_module != nullptr; }
  // True while the server has been added and not removed.
  bool HasServer(const RVHandle& server) const { return m_servers.count(server) != 0; }

  // "An error occured in the plugin <file>.\r\nPlease contact the Author."
  void ReportPluginError() const;
  static void ReportPluginError(const std::wstring& fileName);
  // True once the object reported why it refused its library: the one entry
  // of that file, which the plug-in manager adds nothing to.
  bool HasReportedRefusal() const { return m_refusalReported; }
  // What that entry said (empty before).
  const std::wstring& ReportedRefusal() const { return m_refusalText; }
  // "The plugin <file> is not a valid Ravensight plugin.", and on the next
  // line why, when known.
  static std::wstring RefusedText(const std::wstring& fileName, const std::wstring& why);
  static void ReportRefused(const std::wstring& fileName, const std::wstring& why);

 protected:
  // Reads a string of the loaded library (512 units at most; empty when missing).
  std::wstring LoadPluginString(unsigned id) const;
  // Whole-result test of RVPM_CAPABILITY.
  bool AskCapability(int id);
  void ReportInitError(const std::wstring& prefix) const;
  void ReportRefusal(const std::wstring& text) const;
  win::HMODULE GetModule() const { return m_module; }
  // The settings the server was added with, or null.
  IRVServerSettings* GetServerSettings(const RVHandle& server) const;
  // Drops the server's map entry without telling the plug-in.
  void ForgetServer(const RVHandle& server) { m_servers.erase(server); }
  void Invalidate() { m_valid = false; }
  // Set when a worker may still run plug-in code: the library is then never freed.
  void KeepLoaded() { m_keepLoaded = true; }
  // For its life, the calls into this plug-in on this thread are checked
  // once, at its end (SignalHandlingCheck::Batch).
  SignalHandlingCheck::Batch OneSignalCheck() const { return SignalHandlingCheck::Batch(m_signalCheck); }
  // Set while the servers are removed at the process's end (LeftToExit):
  // RemoveServer then neither points the server's objects at the plug-in
  // nor takes it out of the table, which is left to that end.
  void SetLeavingAtEnd(bool leaving) { m_leavingAtEnd = leaving; }

 private:
  struct ServerEntry {
    IRVServerSettings* settings;
    IRVServerData* data;
    // The same objects when they are the host's own (they carry the
    // back-pointer), found once: a cast at every message cost the end's
    // removal of 100,000 servers a tenth of a second.
    RVSettings* hostSettings;
    RuntimeServerData* hostData;
  };

  void ReadIdentity();
  // Runs the plug-in's own start-up code: a throw out of it refuses the
  // library, with why.
  template <typename Code>
  void RunStartCode(Code&& code);
  void ForgetLibrary();
  // Frees the library, its code no longer the file's (PluginCode).
  void FreeModule();
  void PointServerAt(RVHandle* server, ServerPluginBase* plugin);

  win::HMODULE m_module = nullptr;
  win::HWND m_window = nullptr;
  bool m_valid = true;
  std::unordered_map<RVHandle, ServerEntry> m_servers;
  RVPluginPingFn m_ping = nullptr;
  RVPluginUnmonitoredFn m_unmonitored = nullptr;
  int m_serverCount = 0;
  bool m_keepLoaded = false;
  bool m_leavingAtEnd = false;
  mutable bool m_refusalReported = false;
  mutable std::wstring m_refusalText;
  std::wstring m_fileName;
  std::wstring m_folder;
  std::wstring m_path;
  std::string m_pathUtf8;
  // Its number in PluginCode's table: each call into it is marked with it.
  int m_codeFile;
  std::wstring m_loadThrow;
  std::shared_ptr<SignalHandlingCheck::Plugin> m_signalCheck;
  std::wstring m_name;
  std::wstring m_version;
  std::wstring m_interfaceVersion;
  RVHandle m_handle{""};
  std::wstring m_credits[4];
  std::wstring m_notice;
};
