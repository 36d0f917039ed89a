// What one web output pass works from: the server's web settings copied when
// the pass starts, and a snapshot of the live values and display tables that
// the template tags read, taken in one short reader bracket. The pass owns
// it; nothing in it needs a lock.
#pragma once

#include "RVServices/RVTable.h"

#include <memory>
#include <string>
#include <vector>

class RuntimeServerData;
class ServerPlugin;
class WebReports;

struct WebSnapshot {
  std::wstring auxStatus;
  int numUsers = 0;
  int maxUsers = 0;
  std::wstring statusText;
  std::wstring usersTableId;
  // Copies of the display tables, in creation order.
  std::vector<std::unique_ptr<RVTable>> tables;

  // Null when there is no table of that id.
  const RVTable* Find(const std::wstring& id) const;
  // The first table in creation order that is not the users table; null
  // when there is none.
  const RVTable* FirstOtherTable() const;
};

struct WebJob {
  ServerPlugin* plugin = nullptr;  // not owned, never used after Start
  // One reference held for the pass; the pass marks and unmarks it.
  RuntimeServerData* data = nullptr;
  WebSnapshot snapshot;
  // What this server's passes told the user; null: every problem is told.
  std::shared_ptr<WebReports> reports;

  std::wstring templateFolder;
  std::wstring serverName;
  std::wstring serverType;
  std::wstring serverAddress;
  int serverPort = 0;
  int refreshRate = 0;
  std::wstring localFolder;
  std::wstring ftpAddress;
  std::wstring ftpPath;
  std::wstring ftpLogin;
  std::wstring ftpPassword;
  int ftpPort = 21;
  bool ftpOn = false;
  bool localOn = false;
  bool ftpLogOn = false;

  // The style file, read at the pass's first "<head>" and copied at every
  // one; a file that could not be used is reported once a pass.
  bool styleRead = false;
  bool styleFound = false;
  std::string style;
};
