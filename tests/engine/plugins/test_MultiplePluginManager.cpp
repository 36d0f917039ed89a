// The plug-in manager's scans: which files load, rejections and their
// texts, duplicate GUIDs in one folder and across the extra folder,
// extenders, the image list and the notifications.
#include "PluginHostFixture.h"
#include "support/ElfFile.h"

#include <sys/stat.h>

#include "RVServices/IObserver.h"
#include "plugins/MultiplePluginManager.h"

namespace {

// Copied under other names below, so the file name a test expects comes from the copy, not from
// this constant.
const std::string kValid = "RVTestValid.rvplugin";
// The handles RVTestValid and RVTestNullPort report, as FindPlugin and the image indexes below
// bear out.
const RVHandle kValidGuid("5a1d0c2e-0000-4000-8000-00000000000a");
const RVHandle kProbeGuid("5a1d0c2e-0000-4000-8000-00000000000b");

// Remembers the file name of the current plug-in at each notification.
class AddedObserver : public IObserver {
 public:
  // Reads the current plug-in at the moment of PLUGIN_ADDED, so added shows the order in which
  // plug-ins were published; other aspects are ignored.
  void Notify(Subject* subject, const Aspect& aspect) override {
    if (aspect == MultiplePluginManager::PLUGIN_ADDED)
      added.push_back(static_cast<MultiplePluginManager*>(subject)->GetCurrentPlugin()->GetFileName());
  }
  std::vector<std::wstring> added;
};

// Takes the singleton in SetUp and destroys it in TearDown before the base one, so each test
// starts with an empty manager and its plug-ins are freed while the host window is still set.
class PluginManagerTest : public PluginHostTest {
 protected:
  void SetUp() override {
    PluginHostTest::SetUp();
    manager = MultiplePluginManager::GetInstance();
  }
  void TearDown() override {
    MultiplePluginManager::DestroyInstance();
    PluginHostTest::TearDown();
  }
  std::vector<std::wstring> PluginFiles() const {
    std::vector<std::wstring> files;
    for (ServerPlugin* plugin : manager->GetPlugins()) files.push_back(plugin->GetFileName());
    return files;
  }

  MultiplePluginManager* manager = nullptr;
};

// b.RVPLUGIN loads, so the extension is matched without regard to case, while names with a further
// suffix are skipped; a comes before b although b was copied first.
TEST_F(PluginManagerTest, LoadsByExtensionInNameOrderAndPublishesEach) {
  ScratchFolder folder;
  folder.Copy("RVTestNullPort.rvplugin", "b.RVPLUGIN");
  folder.Copy(kValid, "a.rvplugin");
  folder.Copy(kValid, "c.rvplugin.bak");
  folder.Copy("RVTestExtPingMenu.rvpluginex", "d.rvpluginex.old");
  AddedObserver observer;
  manager->Register(&observer, MultiplePluginManager::PLUGIN_ADDED);
  manager->LoadPluginsFromFolder(folder.Path().wstring(), false);
  manager->Unregister(&observer, MultiplePluginManager::PLUGIN_ADDED);

  EXPECT_EQ(PluginFiles(), (std::vector<std::wstring>{L"a.rvplugin", L"b.RVPLUGIN"}));
  EXPECT_EQ(observer.added, (std::vector<std::wstring>{L"a.rvplugin", L"b.RVPLUGIN"}));
  EXPECT_TRUE(manager->GetExtenders().empty());
  EXPECT_EQ(manager->GetPlugins()[0]->GetFolder(), folder.Folder());
  // The program's icon at index 0, then one image per plug-in in list order, so a.rvplugin gets 1
  // and b.RVPLUGIN 2; a GUID no plug-in has maps to 0.
  EXPECT_EQ(manager->GetImageList()->GetImageCount(), 3);
  EXPECT_EQ(manager->GetPluginImageIndex(kValidGuid), 1);
  EXPECT_EQ(manager->GetPluginImageIndex(kProbeGuid), 2);
  EXPECT_EQ(manager->GetPluginImageIndex(RVHandle("00000000-0000-0000-0000-000000000000")), 0);
  EXPECT_EQ(manager->FindPlugin(kProbeGuid), manager->GetPlugins()[1]);
  EXPECT_TRUE(ErrorEntries().empty());
}

TEST_F(PluginManagerTest, ThePluginsFolderBesideTheProgramIsTheMainFolder) {
  const std::filesystem::path beside = std::filesystem::path(win::GetProgramFolder()) / "plugins";
  // Emptied before and removed after LoadPlugins, ahead of the expectation, so a failing check
  // leaves no folder beside the program.
  std::filesystem::remove_all(beside);
  std::filesystem::create_directory(beside);
  std::filesystem::copy_file(FixturePluginDir() / kValid, beside / "beside.rvplugin");
  manager->LoadPlugins();
  std::filesystem::remove_all(beside);
  EXPECT_EQ(PluginFiles(), std::vector<std::wstring>{L"beside.rvplugin"});
}

TEST_F(PluginManagerTest, InvalidPluginsAreReportedAndLeftOut) {
  ScratchFolder folder;
  folder.Copy("RVTestNoGuid.rvplugin", "broken.rvplugin");
  folder.Copy(kValid, "good.rvplugin");
  manager->LoadPluginsFromFolder(folder.Folder(), false);
  EXPECT_EQ(PluginFiles(), std::vector<std::wstring>{L"good.rvplugin"});
  std::vector<ErrorEntry> entries = ErrorEntries();
  // One entry per refused file: its own reason.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].title, L"Plugin Error");
  EXPECT_EQ(entries[0].text, L"The plugin broken.rvplugin did not contain a plugin GUID.");
}

// A plug-in file cut short (a broken copy or download) is refused like any
// other invalid file; the loader never maps it, so the program starts.
TEST_F(PluginManagerTest, APluginFileCutShortIsReportedAndLeftOut) {
  ScratchFolder folder;
  folder.Copy(kValid, "cut.rvplugin");
  // Keeps only the first 20000 bytes of the copy.
  std::filesystem::resize_file(folder.Path() / "cut.rvplugin", 20000);
  folder.Copy(kValid, "good.rvplugin");
  manager->LoadPluginsFromFolder(folder.Folder(), false);
  EXPECT_EQ(PluginFiles(), std::vector<std::wstring>{L"good.rvplugin"});
  std::vector<ErrorEntry> entries = ErrorEntries();
  ASSERT_EQ(entries.size(), 1u);
  // The check's own reason follows the file's path.
  const std::wstring head = L"The plugin cut.rvplugin is not a valid Ravensight plugin.\r\n" +
                            win::Utf8ToWide((folder.Path() / "cut.rvplugin").string()) + L": ";
  // Only the head is fixed; the reason after the path comes from the check, so just its "cut
  // short" wording is looked for.
  EXPECT_EQ(entries[0].text.substr(0, head.size()), head);
  EXPECT_NE(entries[0].text.find(L"cut short"), std::wstring::npos);
}

// A damaged plug-in file (a header pointing far outside the image, which
// the system loader would follow into a crash) or a FIFO in the folder is
// refused, each once with why, and the scan goes on.
TEST_F(PluginManagerTest, ADamagedPluginFileIsReportedAndLeftOut) {
  ScratchFolder folder;
  ElfFile damaged((FixturePluginDir() / kValid).string());
  ASSERT_TRUE(damaged.Ok());
  // The program header offset of the dynamic segment; UINT64_MAX means the file has none.
  const std::uint64_t dynamic = damaged.FirstSegment(PT_DYNAMIC);
  ASSERT_NE(dynamic, UINT64_MAX);
  // Points the dynamic segment's address far outside the image's own range.
  damaged.Edit<Elf64_Phdr>(dynamic, [](Elf64_Phdr& s) { s.p_vaddr = 0x7fff00000000; });
  ASSERT_TRUE(damaged.Save((folder.Path() / "damaged.rvplugin").string()));
  // No file to load: opened, it would block the start until a writer came.
  ASSERT_EQ(mkfifo((folder.Path() / "pipe.rvplugin").c_str(), 0600), 0);
  folder.Copy(kValid, "good.rvplugin");
  manager->LoadPluginsFromFolder(folder.Folder(), false);
  EXPECT_EQ(PluginFiles(), std::vector<std::wstring>{L"good.rvplugin"});
  std::vector<ErrorEntry> entries = ErrorEntries();
  // One entry each, in name order: damaged before pipe; the damaged one need only carry some
  // reason after its head.
  ASSERT_EQ(entries.size(), 2u);
  const std::wstring damagedHead = L"The plugin damaged.rvplugin is not a valid Ravensight plugin.\r\n" +
                                   win::Utf8ToWide((folder.Path() / "damaged.rvplugin").string()) + L": ";
  EXPECT_EQ(entries[0].text.substr(0, damagedHead.size()), damagedHead);
  EXPECT_GT(entries[0].text.size(), damagedHead.size());
  EXPECT_EQ(entries[1].text,
            L"The plugin pipe.rvplugin is not a valid Ravensight plugin.\r\nIt is a named pipe (FIFO), not a file.");
}

// alpha stays although zeta was made first: duplicates are settled by name order, and the later
// one is reported with both names.
TEST_F(PluginManagerTest, OfTwoSameGuidFilesInOneFolderTheFirstByNameStays) {
  ScratchFolder folder;
  folder.Copy(kValid, "zeta.rvplugin");  // made first, named last
  folder.Copy(kValid, "alpha.rvplugin");
  manager->LoadPluginsFromFolder(folder.Folder(), false);
  EXPECT_EQ(PluginFiles(), std::vector<std::wstring>{L"alpha.rvplugin"});
  std::vector<ErrorEntry> entries = ErrorEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].title, L"Plugin Error");
  EXPECT_EQ(entries[0].text, L"The plugin \"zeta.rvplugin\" reported itself to be the same as \"alpha.rvplugin\".\r\n"
                             L"The plugin \"zeta.rvplugin\" was not loaded.");
}

// The same GUID in the extra folder replaces the main folder's plug-in with no error entry.
TEST_F(PluginManagerTest, TheExtraFolderReplacesASameGuidPluginQuietly) {
  ScratchFolder main;
  ScratchFolder extra;
  main.Copy(kValid, "main.rvplugin");
  main.Copy("RVTestNullPort.rvplugin", "other.rvplugin");
  extra.Copy(kValid, "extra.rvplugin");
  manager->LoadPluginsFromFolder(main.Folder(), false);
  manager->LoadPluginsFrom(extra.Path().wstring());
  // The replacement goes to the end of the list while other.rvplugin keeps its place.
  EXPECT_EQ(PluginFiles(), (std::vector<std::wstring>{L"other.rvplugin", L"extra.rvplugin"}));
  EXPECT_EQ(manager->GetPlugins()[1]->GetFolder(), extra.Folder());
  // Images follow the new list order: the probe moves from 2 to 1 and the replacement takes 2.
  EXPECT_EQ(manager->GetPluginImageIndex(kValidGuid), 2);
  EXPECT_EQ(manager->GetPluginImageIndex(kProbeGuid), 1);
  // The last plug-in loaded is left as the current one.
  EXPECT_EQ(manager->GetCurrentPlugin(), manager->GetPlugins()[1]);
  EXPECT_TRUE(ErrorEntries().empty());
}

// The replaced extender was attached to a plug-in of the main folder that
// stays: only the new one is left on its list and called.
TEST_F(PluginManagerTest, TheExtraFolderReplacesASameGuidExtenderOnEveryPlugin) {
  ScratchFolder main;
  ScratchFolder extra;
  main.Copy(kValid, "valid.rvplugin");
  main.Copy("RVTestExtPingMenu.rvpluginex", "main.rvpluginex");
  extra.Copy("RVTestExtPingMenu.rvpluginex", "extra.rvpluginex");
  manager->LoadPluginsFromFolder(main.Folder(), false);
  manager->LoadPluginsFrom(extra.Path().wstring());
  // Both files share one GUID, so only one extender is left after the extra folder's scan.
  ASSERT_EQ(manager->GetExtenders().size(), 1u);
  ServerPluginExtender* replacement = manager->GetExtenders()[0];
  EXPECT_EQ(replacement->GetFileName(), L"extra.rvpluginex");
  EXPECT_EQ(replacement->GetFolder(), extra.Folder());
  EXPECT_EQ(manager->GetCurrentPlugin(), replacement);
  ServerPlugin* valid = manager->FindPlugin(kValidGuid);
  ASSERT_NE(valid, nullptr);
  // Compared as pointers: the replaced one is freed.
  EXPECT_EQ(valid->GetExtenders(), std::vector<ServerPluginExtender*>{replacement});
  TestServer server(L"bad address");
  ASSERT_EQ(valid->AddServer(&server.handle, server.settings, server.data), RV_OK);
  valid->RemoveServer(&server.handle);
  // Adding a server reaches only the replacement: the new extender logs one add, the main folder's
  // none.
  EXPECT_EQ(Lines("extra.rvpluginex", "add").size(), 1u);
  EXPECT_TRUE(Lines("main.rvpluginex", "add").empty());
  EXPECT_TRUE(ErrorEntries().empty());
}

// An empty folder and an extra folder that does not exist raise no error and load nothing.
TEST_F(PluginManagerTest, NoPluginsLeaveTheProgramsIconAlone) {
  ScratchFolder empty;
  manager->LoadPluginsFromFolder(empty.Folder(), false);
  manager->LoadPluginsFrom(empty.Folder() + L"does-not-exist");
  EXPECT_TRUE(manager->GetPlugins().empty());
  ASSERT_NE(manager->GetImageList(), nullptr);
  // Only the program's own icon, which every unknown GUID maps to.
  EXPECT_EQ(manager->GetImageList()->GetImageCount(), 1);
  EXPECT_EQ(manager->GetPluginImageIndex(kValidGuid), 0);
  EXPECT_EQ(manager->GetCurrentPlugin(), nullptr);
  EXPECT_TRUE(ErrorEntries().empty());
}

TEST_F(PluginManagerTest, ExtendersAttachToThePluginsTheyAccept) {
  ScratchFolder folder;
  folder.Copy(kValid, "valid.rvplugin");
  folder.Copy("RVTestNullPort.rvplugin", "probe.rvplugin");
  folder.Copy("RVTestExtPingMenu.rvpluginex", "pingmenu.rvpluginex");
  folder.Copy("RVTestExtStranger.rvpluginex", "stranger.rvpluginex");
  manager->LoadPluginsFromFolder(folder.Folder(), false);
  // Both extenders are kept, whether or not any plug-in accepted them.
  ASSERT_EQ(manager->GetExtenders().size(), 2u);
  ServerPlugin* valid = manager->FindPlugin(kValidGuid);
  ServerPlugin* probe = manager->FindPlugin(kProbeGuid);
  ASSERT_NE(valid, nullptr);
  ASSERT_NE(probe, nullptr);
  ASSERT_EQ(valid->GetExtenders().size(), 1u);
  EXPECT_EQ(valid->GetExtenders()[0]->GetFileName(), L"pingmenu.rvpluginex");
  // The probe plug-in accepted neither extender.
  EXPECT_TRUE(probe->GetExtenders().empty());
  // Loaded for the question only; the stranger is never called otherwise.
  EXPECT_FALSE(manager->GetExtenders()[0]->IsLoaded());
  TestServer server(L"bad address");
  ASSERT_EQ(valid->AddServer(&server.handle, server.settings, server.data), RV_OK);
  valid->RemoveServer(&server.handle);
  // Through the add and remove, the stranger's log holds only capability queries, attach
  // questions, setup and teardown.
  for (const std::string& line : Lines("stranger.rvpluginex"))
    EXPECT_TRUE(line.starts_with("cap") || line.starts_with("attach?") || line == "setup" || line == "teardown")
        << line;
  // The accepting extender saw the server added exactly once.
  EXPECT_EQ(Lines("pingmenu.rvpluginex", "add").size(), 1u);
}

}  // namespace
