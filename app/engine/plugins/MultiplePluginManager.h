// Finds the plug-in libraries, creates one host object for each, rejects
// invalid and duplicate ones with a message, attaches extenders to the
// plug-ins they accept, and keeps the plug-ins' icons for the server tree.
// Publishes PLUGIN_ADDED (the splash window shows progress with it).
//
// GUI thread only. Made by the first GetInstance; DestroyInstance at
// shutdown, after every server was removed from its plug-in.
#pragma once

#include "RVServices/Aspect.h"
#include "RVServices/RVHandle.h"
#include "RVServices/Subject.h"
#include "plugins/PluginImageList.h"
#include "plugins/ServerPlugin.h"
#include "plugins/ServerPluginExtender.h"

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
  // name that is no file, is reported once, with why.
  void LoadPluginsFromFolder(std::wstring folder, bool extra);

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
  // True when a scan refused a file named as a plug-in, or left files
  // unloaded at a quit: a server whose plug-in is not loaded may belong to
  // one of them.
  bool RefusedAny() const { return m_refusedAny; }

 protected:
  MultiplePluginManager();
  ~MultiplePluginManager() override;

 private:
  template <typename T>
  // RegisterPlugin and RegisterExtender in one: creates the host object and
  // keeps it, or reports why not.
  void RegisterPlugin(const std::wstring& fileName, const std::wstring& folder, std::vector<T*>& list, bool extra);
  void AttachExtenders();
  void RebuildImageList();

  std::vector<ServerPlugin*> m_plugins;
  std::vector<ServerPluginExtender*> m_extenders;
  std::map<RVHandle, int> m_imageIndex;
  std::unique_ptr<PluginImageList> m_imageList;
  ServerPluginBase* m_current = nullptr;
  bool m_refusedAny = false;
};
