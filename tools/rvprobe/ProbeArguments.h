// rvprobe's command line:
//   rvprobe --address HOST:PORT [--timeout SECONDS]
//           [--rcon COMMAND [--password PASSWORD] [--ping-first]]
//           [--user NAME [--password PASSWORD] [--ca-file PEM]]
//           [--join APPLICATION [--join-param ID=VALUE]... [--join-custom TEXT]] PLUGIN-FILE
#pragma once

#include <map>
#include <string>

class ProbeArguments {
 public:
  static constexpr int kDefaultTimeout = 5;

  // False with a message when the line is not usable.
  bool Parse(int argc, char** argv, std::string& error);
  static std::string Usage();

  std::wstring pluginPath;
  std::wstring host;
  int port = 0;
  int timeout = kDefaultTimeout;
  // After the ping, join the server with this application.
  bool join = false;
  std::wstring joinApplication;
  std::map<int, std::wstring> joinParams;
  std::wstring joinCustom;
  // A console command to send instead of the ping, and the console password.
  bool console = false;
  std::wstring command;
  std::wstring password;
  // Ping the server once before the command (a console that takes its port
  // from the server's reply).
  bool pingFirst = false;
  // A mailbox login (user name and password) stored before the server is added.
  bool mailbox = false;
  std::wstring user;
  // With the login: a PEM file of further CAs trusted for the mailbox's STLS.
  std::wstring caFile;
};
