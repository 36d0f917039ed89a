// Joining a server: the game client's command line, built from a fixed
// template whose pieces each plug-in fills, and the launcher that starts the
// client the user chose for the server.
//
// A plug-in derives from JoinTemplate, overrides the hooks whose texts
// differ, and answers RVPM_JOIN with JoinServer(entry, itsTemplate):
//
//   class GameJoin final : public JoinTemplate { ... overridden hooks ... };
//   int JoinHook(RVPluginServerStruct* entry) { return JoinServer(entry, GameJoin()); }
//
// The command line is (pieces joined by one blank, empty ones left out):
//   prefix, parameter 3, parameter 1, parameter 2, options, the user's text
// and, when the user's text holds no "<address>", the connect switch and the
// target last; else the first "<address>" becomes the target. Each built-in
// parameter is written as its switch and the value between double quotes,
// escaped so that the client receives the value as typed.
//
// Locks: the builder takes the settings' read lock only around its own
// reads. GetJoinPort and GetJoinPrefix run with no lock held, so a hook that
// refuses the join may show its message box (after its own EndRead).
#pragma once

#include <string>

class IRVServerSettings;
struct RVPluginServerStruct;

class JoinTemplate {
 public:
  virtual ~JoinTemplate() = default;

  // The whole command line; false when the join must not go ahead (the hook
  // that refused has told the user why).
  virtual bool BuildJoinCommandLine(RVPluginServerStruct* entry, std::wstring& commandLine) const;

  // The port text to connect to; false stops the join. Default: the port of
  // the server's settings, in decimal.
  virtual bool GetJoinPort(RVPluginServerStruct* entry, std::wstring& port) const;
  // Text the command line starts with; false stops the join. Default: none.
  virtual bool GetJoinPrefix(RVPluginServerStruct* entry, std::wstring& prefix) const;
  // Switches written before parameters 1 (name), 2 (password) and
  // 3 (configuration file). Defaults "+name ", "+password ", "+exec ".
  virtual std::wstring GetNamePrefix() const;
  virtual std::wstring GetPasswordPrefix() const;
  virtual std::wstring GetExecPrefix() const;
  // The plug-in's own options (ids from 501); called under the settings'
  // read lock. Default: nothing.
  virtual void AppendJoinOptions(IRVServerSettings* settings, std::wstring& options) const;
  // The connect target; false stops the join. Default: address ":" port.
  virtual bool FormatJoinAddress(const std::wstring& address, const std::wstring& port,
                                 std::wstring& target) const;
  // Written before the target when the user's text has no "<address>".
  // Default "+connect ".
  virtual std::wstring GetConnectPrefix() const;

  // Appends parameter id (1, 2 or 3) when it is declared and not empty:
  // one blank when params is not empty, the id's switch, the quoted value.
  // Called under the settings' read lock.
  void AppendJoinParameter(IRVServerSettings* settings, std::wstring& params, int id) const;
};

// Reads the server's join application, builds the command line and starts
// the application. True when it was started; every failure is told to the
// user (a refusing hook's message, or "Unable to open specified
// application."). No lock is held while a message box is shown.
bool LaunchJoinApplication(RVPluginServerStruct* entry, const JoinTemplate& join);

// The body of a plug-in's JoinServer hook: the launcher, answering 1 when the
// game client was started and 0 when it was not (null entry: 0).
int JoinServer(RVPluginServerStruct* entry, const JoinTemplate& join);

// Starts `application` (a path, or a bare name looked up on PATH) with
// `arguments` (split into argv by the Windows rules, no shell) in the
// application's own folder. On failure shows "Unable to open specified
// application." / "Error" and gives false. For plug-ins with a launcher of
// their own.
bool StartJoinApplication(const std::wstring& application, const std::wstring& arguments);
