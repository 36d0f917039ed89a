// The whole program in the test process, as a user meets it: the start-up,
// the main window with its tree and panes, the real engine, the tray on a
// recording back end, and the plug-ins of a scratch folder ("plgpath"): the
// fixture plug-ins "Test Valid" (its join only records) and "Test Null Port"
// (no join), and the built Quake 3 plug-in Epidote, whose join starts the
// fake game client (it records its argv and folder).
#pragma once

#include "support/ArgsRecord.h"
#include "support/FixturePlugins.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TempRegistry.h"

#include "RVServices/QFRegTool.h"
#include "main/CRavensightDlg.h"
#include "main/ProgramStartup.h"
#include "panes/RVPaneSelection.h"
#include "panes/ServerAccess.h"
#include "plugins/MultiplePluginManager.h"
#include "servers/IManagedData.h"
#include "servers/IManagedSettings.h"
#include "servers/MonitoredServer.h"
#include "servers/MultipleServerManager.h"
#include "settings/RVSettings.h"
#include "tree/CRavensightTreeDlg.h"
#include "win/prompter.h"
#include "win/tray.h"
#include "win/window.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class ProgramTest : public testing::Test {
 protected:
  static constexpr const char* kValidGuid = "5a1d0c2e-0000-4000-8000-00000000000a";
  static constexpr const char* kEpidoteGuid = "cd0618d4-c496-43b5-889d-41bfa6f3df60";

  void SetUp() override {
    ASSERT_TRUE(temp.Ok());
    record = temp / "record";
    setenv("RVTEST_RECORD", record.c_str(), 1);
    win::SetPrompter(prompter);
    win::SetTrayBackend(tray);
    plugins.Copy("RVTestValid.rvplugin", "RVTestValid.rvplugin");
    plugins.Copy("RVTestNullPort.rvplugin", "RVTestNullPort.rvplugin");
    std::filesystem::copy_file(std::filesystem::path(BinDir()) / "plugins" / "Epidote.rvplugin",
                               plugins.Path() / "Epidote.rvplugin");
    dialog = ProgramStartup::Run(CommandLineSwitches{{L"plgpath", plugins.Folder()}}, nullptr);
    ASSERT_TRUE(dialog);
    hwnd = dialog->GetHwnd();
    ASSERT_TRUE(dialog->isVisible());
  }
  void TearDown() override {
    if (dialog) ProgramStartup::Shutdown(dialog, nullptr);
    win::SetTrayBackend(nullptr);
    win::SetPrompter(nullptr);
    unsetenv("RVTEST_RECORD");
  }

  static void Pump() {
    win::PumpPendingMessages();
    QCoreApplication::processEvents();
  }
  // Pumps until done() or the limit; the result of done().
  static bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // A new server of the plug-in at 127.0.0.1:port, selected in the tree, as
  // the user makes one: New, then its name, address, port and type.
  std::shared_ptr<MonitoredServerInfo> AddServer(const char* pluginGuid, const std::wstring& name, int port) {
    MultipleServerManager* manager = MultipleServerManager::GetInstance();
    dialog->Tree()->AddServer();
    const RVHandle handle = manager->EntryAt(manager->GetCount() - 1)->settings->GetServerHandle();
    EXPECT_EQ(dialog->Tree()->SelectServer(handle), 1);
    std::shared_ptr<MonitoredServerInfo> server = RVPaneSelection::GetInstance()->GetSharedServer();
    RVSettings* settings = SettingsOf(server.get());
    settings->WriteLock();
    settings->SetUserSetServerName(name);
    settings->SetServerAddress(L"127.0.0.1");
    settings->WriteUnlock();
    ServerPlugin* plugin = MultiplePluginManager::GetInstance()->FindPlugin(RVHandle(pluginGuid));
    EXPECT_NE(plugin, nullptr);
    EXPECT_GT(dialog->ChangeSelectedServerType(plugin), 0);
    settings->WriteLock();
    settings->SetServerPort(port);
    settings->WriteUnlock();
    settings->Save();
    dialog->UpdateServerTitle();
    return server;
  }
  // Selects the pane node of that title below the selected server's node.
  void SelectPane(const QString& title) {
    QTreeWidget* tree = dialog->Tree()->ServerTree();
    QTreeWidgetItem* node = tree->currentItem();
    while (node && node->parent()) node = node->parent();
    ASSERT_NE(node, nullptr);
    for (int i = 0; i < node->childCount(); ++i) {
      if (node->child(i)->text(0) == title) {
        tree->setCurrentItem(node->child(i));
        Pump();
        return;
      }
    }
    FAIL() << "no pane node " << title.toStdString();
  }
  QPushButton* MainButton(int id) const { return dialog->findChild<QPushButton*>(QString("ctl%1").arg(id)); }
  // Types into a field as the user does, replacing what it held.
  static void Type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    if (!text.isEmpty()) QTest::keyClicks(edit, text);
  }
  static bool IsBusy(const std::shared_ptr<MonitoredServerInfo>& server) {
    return server->data && server->data->IsBusy();
  }
  static unsigned long StoredShowMainDialog() {
    QFRegTool reg;
    unsigned long value = 12345;
    if (reg.OpenKey() == 0) reg.GetDword(L"ShowMainDialog", value);
    reg.CloseKey();
    return value;
  }

  TempRegistry registry;
  TempDir temp;
  std::filesystem::path record;
  ScratchFolder plugins;
  std::shared_ptr<win::ScriptedPrompter> prompter = std::make_shared<win::ScriptedPrompter>();
  std::shared_ptr<win::RecordingTray> tray = std::make_shared<win::RecordingTray>();
  std::unique_ptr<CRavensightDlg> dialog;
  win::HWND hwnd = nullptr;
};
