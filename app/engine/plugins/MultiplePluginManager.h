// Finds the plug-in libraries, creates one host object for each, rejects
// invalid and duplicate ones with a message, attaches extenders to the
// plug-ins they accept, and keeps the plug-ins' icons for the server tree.
// Publishes PLUGIN_ADDED (the splash window shows progress with it).
//
// GUI thread only. Made by the first GetInstance; DestroyInstance at
// shutdown, after every server was removed from its plug-in.
//
// The folders are scanned in name order, and every file named as a plug-in is
// first tried (PluginFileCheck). Each refused file gives one entry in the error
// window, never the general ones after it: a file refused by its trial or by
// the program's own evidence is named by its full path (RefusalText); one the
// system's loader cannot load, or an entry of such a name that is no file (a
// FIFO, a folder, a link to nothing), keeps the words "The plugin <file> is not
// a valid Ravensight plugin." with the loader's reason on the next line; the
// host object's refusals keep their own texts.
//
// A saved server whose plug-in is not loaded, but whose GUID a refused file
// names (read from the file unloaded, win::LoadFileString) or may name (a file
// that tells none, a link to nothing, files left at a quit), is shown without a
// plug-in and not monitored, while every later save keeps its plug-in, type and
// monitoring in the store (RVSettings::DropPlugin) until another type is chosen
// for it. The servers of one refused file get one warning together, naming the
// file (RefusedFile) and counting them; one whose plug-in is simply gone is
// reset and saved so.
#pragma once

#include "RVServices/Aspect.h"
#include "RVServices/RVHandle.h"
#include "RVServices/Subject.h"
#include "plugins/PluginImageList.h"
#include "plugins/ServerPlugin.h"
#include "plugins/ServerPluginExtender.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class MultiplePluginManager : public Subject {
 public:
  static const Aspect PLUGIN_ADDED;

  static MultiplePluginManager* GetInstance();
  static void DestroyInstance();
  // True once a destroyed manager left a worker running (given up on at
  // quit): its plug-ins and extenders are kept, and the process must end
  // without running its static destructors, which that worker may still
  // reach.
  static bool WorkersLeftRunning();

  // The folder "plugins" beside the program.
  void LoadPlugins();
  // An extra folder (the command line's "plgpath"): its plug-ins replace
  // loaded ones with the same GUID.
  void LoadPluginsFrom(const std::wstring& folder);
  // One scan: "*.rvplugin" and "*.rvpluginex" files, in name order, each
  // first tried by PluginFileCheck. A file refused, or an entry of such a
  // name that is no file, is reported once, with why. Once the process
  // begins to shut down, the scan stops at the next file (the trials end at
  // once) and loads nothing more. A plug-in that changes the program's
  // signal handling in any call gets it set back and is reported once
  // (ServerPluginBase).
  void LoadPluginsFromFolder(std::wstring folder, bool extra);
  // Called on this thread as the scans' files are tried (not those whose
  // verdict is remembered): how many so far, of how many. Empty: none.
  void SetCheckProgress(std::function<void(std::size_t tried, std::size_t total)> progress) {
    m_checkProgress = std::move(progress);
  }

  const std::vector<ServerPlugin*>& GetPlugins() const { return m_plugins; }
  const std::vector<ServerPluginExtender*>& GetExtenders() const { return m_extenders; }
  // Null before the first scan. Entry 0 is the program's icon.
  PluginImageList* GetImageList() const { return m_imageList.get(); }
  // 0 (the program's icon) for a handle that names no plug-in.
  int GetPluginImageIndex(const RVHandle& plugin) const;
  // The host object added last (null before the first).
  ServerPluginBase* GetCurrentPlugin() const { return m_current; }
  // The loaded plug-in with that GUID, or null.
  ServerPlugin* FindPlugin(const RVHandle& plugin) const;
  // True when a plug-in file refused by a scan may hold that plug-in: the
  // file names its GUID, or it tells none (or a quit left files unloaded).
  // A server of a plug-in that is simply gone gets false.
  bool MayBeRefused(const RVHandle& plugin) const {
    return m_refusedUnknown || m_refusedPlugins.count(plugin) != 0;
  }
  // The full path of the refused file that names that plug-in; empty when
  // none does (one that tells no GUID may still hold it).
  std::wstring RefusedFile(const RVHandle& plugin) const;
  // Why a server of that plug-in is not monitored, once the error window is
  // closed: the refused file's report (as "Plugin Error" told it), or the
  // refused files that tell no plug-in; empty when no refused file may hold it.
  std::wstring RefusalOf(const RVHandle& plugin) const;

 protected:
  MultiplePluginManager();
  ~MultiplePluginManager() override;

 private:
  template <typename T>
  // RegisterPlugin and RegisterExtender in one: creates the host object and
  // keeps it, or reports why not.
  void RegisterPlugin(const std::wstring& fileName, const std::wstring& folder, std::vector<T*>& list, bool extra);
  // A plug-in file (not an extender) was refused: whose it is, if it says.
  void NoteRefused(const std::wstring& path, const std::wstring& report);
  void AttachExtenders();
  void RebuildImageList();

  std::vector<ServerPlugin*> m_plugins;
  std::vector<ServerPluginExtender*> m_extenders;
  std::map<RVHandle, int> m_imageIndex;
  std::unique_ptr<PluginImageList> m_imageList;
  ServerPluginBase* m_current = nullptr;
  std::map<RVHandle, std::wstring> m_refusedPlugins;  // GUID, the refused file's path
  bool m_refusedUnknown = false;
  std::map<std::wstring, std::wstring> m_refusals;  // a refused file's path, its report
  std::vector<std::wstring> m_refusedUnnamed;       // refused files that tell no plug-in
  std::function<void(std::size_t, std::size_t)> m_checkProgress;
};
