// The icon plug-in files found at start-up and the pool of tray-icon ids.
// Each monitored server takes one id n; its two tray icons use n and n + 1
// as icon ids and callback messages. Used on the GUI thread only.
//
// The folder is "icons" beside the program, one spelling (kFolderName,
// IconFolder) for the search, the default file and the tray's reading. The
// search takes regular files whose name ends in ".rvi" in any case, in name
// order without regard to case (the list holds them in reverse, newest first).
// The program writes nothing into its own folder (an installation may be
// read-only): the build writes Default.rvi (tools/rvdefaulticon, from
// DefaultIconPlugin) into build/bin/icons and, for the tests that run the
// program in process, build/tests/icons. With no icon plug-in found the program
// reports "Icon Plugin Error". A listed file that the reader cannot draw whole
// (refused for a short grid line, its pictures from one on missing, cut by a
// line too long) or cannot read is named once in an "Icon Plugin Error" at
// start-up with what is wrong and what to do; it is still offered. Ids given
// back that are no id of the pool are ignored.
#pragma once

#include "RVServices/PtrList.h"
#include "icons/CShortStack.h"

#include <filesystem>
#include <string>

class MultipleIconManager {
 public:
  // The icon plug-ins' folder beside the program. One spelling for the search,
  // the default file and the tray's reading: the file system tells case apart.
  static constexpr const wchar_t* kFolderName = L"icons";
  static constexpr int kFirstIconId = 2224;  // WM_RV_SERVER_TRAY_ICON_FIRST
  static constexpr int kIconIdCount = 250;   // servers monitored at one time

  // Made on first use for the program's folder; DestroyInstance in the
  // ordered shutdown.
  static MultipleIconManager* GetInstance();
  // Makes the instance for that folder unless one exists; GetInstance
  // then gives it (a tool's or a test's folder).
  static MultipleIconManager* CreateInstance(const std::wstring& programFolder);
  static void DestroyInstance();

  // <programFolder>/icons
  static std::filesystem::path IconFolder(const std::wstring& programFolder);

  // Searches <programFolder>/icons for "*.rvi" files and reports "Icon
  // Plugin Error" when it finds none. It writes nothing: the build installs
  // "Default.rvi" there.
  explicit MultipleIconManager(const std::wstring& programFolder);
  MultipleIconManager(const MultipleIconManager&) = delete;
  MultipleIconManager& operator=(const MultipleIconManager&) = delete;
  virtual ~MultipleIconManager();

  bool IsIconIdPoolEmpty() const { return m_ids.IsEmpty(); }
  // The next free id, 0 when none is left.
  int PopIconId();
  // Gives an id back; it is the next one handed out. Values that are no id
  // of the pool are ignored.
  void PushIconId(int id);

  // The head of the name list, null when it is empty.
  const wchar_t* GetFirstIconPluginName() const;
  // The file names (without folder) as owned wide C strings.
  const PtrList& GetIconPluginNames() const { return m_names; }

 private:
  bool findPlugins(const std::filesystem::path& folder);

  CShortStack m_ids;
  PtrList m_names;
};
