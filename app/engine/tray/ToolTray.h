// The icons of the notification area: the program's own icon and, for each
// monitored server, up to two icons showing its state (an up or a down
// arrow, or its number of players; numbers above 99 take two icons side by
// side), drawn from the server's icon plug-in file. While a buddy is on the
// server the icons can flash between the number and a buddy picture. The
// program's icon is shown only while no server icon is shown.
//
// All operations run on the GUI thread (the process must have one: the flash
// threads post their picture changes to it). Results are RVRESULT values:
// RV_OK, RV_FAIL (no record for the server, reported through RVError),
// RV_OUT_OF_RANGE (arguments, nothing changed).
//
// A picture is drawn again only when what it shows changed, and the tray is
// told only what differs from what it shows: a server checked again with the
// same result costs no drawing and no Shell_NotifyIcon.
//
// initializePlugin takes the server's "IconPlugin" as it stands, a plain file
// name in the icons folder; a name with '/' (or "." or "..") is treated as
// missing and Default.rvi serves. A file is parsed once (IconFileCache) and
// again when its size or modification time changes (ToolTray_Pictures.cpp). The
// program's icon is icon resource 101 of the module of the window's class
// (GWLP_HINSTANCE). Until addMainIcon has run, showing and hiding server icons
// leaves the main record alone, so adding it later still shows it.
// removeServerIcon with the program's own handle answers -2: that record lives
// inside the tray object and goes only with it. Records are found by handle in
// a hash map; each keeps what its pictures show, so the icon alert after a
// check with the same result makes no Shell_NotifyIcon at all.
#pragma once

#include "RVServices/RVHandle.h"
#include "icons/IconFileCache.h"
#include "tray/TrayIconRecord.h"
#include "win/types.h"

#include <list>
#include <string>
#include <unordered_map>

class ToolTray {
 public:
  static constexpr win::UINT kProgramIconResource = 101;

  // Made on first use for the program's folder; DestroyInstance in the
  // ordered shutdown, while the GUI thread still runs.
  static ToolTray* GetInstance();
  // Makes the instance for that folder unless one exists; GetInstance
  // then gives it (a tool's or a test's folder).
  static ToolTray* CreateInstance(const std::wstring& programFolder);
  static void DestroyInstance();

  // Icon plug-ins are read from <programFolder>/icons.
  explicit ToolTray(std::wstring programFolder);
  ToolTray(const ToolTray&) = delete;
  ToolTray& operator=(const ToolTray&) = delete;
  // Stops every flash, takes every icon out of the tray.
  virtual ~ToolTray();

  // The program's icon: callbackMessage is its id and callback message.
  int addMainIcon(win::HWND window, const wchar_t* tip, win::UINT callbackMessage);
  // A server's icons, ids (and callback messages) firstId and secondId; not
  // shown yet.
  int addServerIcon(RVHandle server, win::HWND window, win::UINT firstId, win::UINT secondId);
  // Stops its flashing, takes its icons out of the tray and forgets it;
  // RV_OK also when there is no record.
  int removeServerIcon(RVHandle server);
  // Reads <programFolder>/icons/<pluginName> (a plain file name, the server's
  // "IconPlugin"), or "Default.rvi" there when that cannot be opened, and
  // rebuilds the pictures. RV_FAIL when no file could be read or the file
  // was refused.
  int initializePlugin(RVHandle server, const wchar_t* pluginName);
  int displayIcon(RVHandle server, bool show);
  // At most 63 characters are kept.
  int setIconTip(RVHandle server, const wchar_t* text);
  // 0 program, 1 up, 2 down, 3 number, 5 custom, 6 none (RV_FAIL, picture kept).
  int setIconType(RVHandle server, int type);
  // 0 to 9999; rebuilds the number pictures whatever the type.
  int setIconNumber(RVHandle server, int number);
  int setBuddyFlash(RVHandle server, bool on);
  // After the shell came back ("TaskbarCreated"): every shown icon is added
  // again.
  int reAddAllIcons();

 private:
  static bool isEmpty(const RVHandle& handle) { return handle.toCharString()[0] == '\0'; }
  TrayIconRecord* find(const RVHandle& server) const;
  // find, reporting "Couldn't get server in <operation>" when there is none.
  TrayIconRecord* findOrReport(const RVHandle& server, const wchar_t* operation) const;
  TrayIconRecord* newRecord(const RVHandle& server);
  void addRecord(TrayIconRecord* r);
  // The program's icon shows while no server icon does.
  void updateMain();
  int updateTray(TrayIconRecord& r);
  // NIM_ADD, or NIM_MODIFY with these flags unless nothing of them changed.
  void add(win::NOTIFYICONDATA& icon, TrayIconRecord::Told& told);
  void modify(win::NOTIFYICONDATA& icon, TrayIconRecord::Told& told, win::UINT flags);
  void remove(win::NOTIFYICONDATA& icon, TrayIconRecord::Told& told);
  void applyFlash(TrayIconRecord& r, bool buddy);

  // ToolTray_Pictures.cpp
  int rebuildForType(TrayIconRecord& r);
  void rebuildNumber(TrayIconRecord& r);
  // Draws the first icon's picture for `key` (TrayIconRecord::kShows*, or a
  // number) unless it shows that already.
  void showMain(TrayIconRecord& r, int key);
  win::HICON renderWork(TrayIconRecord& r, int whole) const;
  win::HICON renderWork(TrayIconRecord& r, int leftHalf, int rightHalf) const;
  void replace(TrayIconRecord& r, win::HICON& slot, win::HICON picture);
  void setMainPicture(TrayIconRecord& r, win::HICON picture, bool owned);
  win::HICON programIcon(const TrayIconRecord& r) const;
  bool readPlugin(TrayIconRecord& r, const std::wstring& pluginName);

  std::list<TrayIconRecord*> m_records;  // newest first; the main record once added
  std::unordered_map<RVHandle, std::list<TrayIconRecord*>::iterator> m_byHandle;
  RVHandle m_mainHandle;
  TrayIconRecord m_main;
  bool m_mainAdded = false;
  int m_shownCount = 0;  // shown server records
  std::wstring m_programFolder;
  IconFileCache m_iconFiles;
};
