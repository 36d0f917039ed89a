// Every plug-in of the build, loaded into the host: the commands it puts on
// the players list's context menu, and the console command each sends for a
// clicked row, read from the "Command in Progress" dialog as the user sees
// it. The row's cells make each template's arguments tell apart: the name
// column is "Ann", column n (from 1) holds n. A plug-in built without a row
// here fails.
#include "PluginHostFixture.h"

#include "RVServices/MenuRowColStruct.h"
#include "RVServices/RVPluginMenu.h"
#include "RVServices/RVResult.h"
#include "peers/ScriptedUdpPeer.h"
#include "support/RunProgram.h"
#include "support/qt_pump.h"

#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Commands = std::vector<std::pair<std::wstring, std::wstring>>;  // menu text, command sent

struct PluginCommands {
  std::string file;
  Commands commands;
};

const Commands kNone = {};
const Commands kKickByName = {{L"Kick", L"kick \"Ann\""}};
const Commands kHalfLife = {{L"Kick", L"kick \"Ann\""}, {L"Ban", L"banid \"Ann\""}};

std::vector<PluginCommands> PublishedCommands() {
  return {
      // GameSpy plug-ins: no remote console, nothing on the players list.
      {"Malachite", kNone}, {"Magnetite", kNone}, {"Halo", kNone}, {"Variscite", kNone}, {"Azurite", kNone},
      {"Prehnite", kNone}, {"Quartzite", kNone}, {"Rutile", kNone}, {"Rune", kNone}, {"Sphalerite", kNone},
      {"Topaz", kNone}, {"Wavellite", kNone}, {"Xenotime", kNone}, {"Bornite", kNone}, {"Calcite", kNone},
      {"Diopside", kNone}, {"Enstatite", kNone}, {"Fluorite", kNone}, {"Garnet", kNone}, {"Jadeite", kNone},
      {"Lepidolite", kNone}, {"Natrolite", kNone}, {"Unreal", kNone}, {"Ulexite", kNone}, {"Howlite", kNone},
      {"Rhodonite", kNone}, {"Idocrase", kNone}, {"Obsidian", kNone}, {"Scolecite", kNone}, {"Tourmaline", kNone},
      // Medal of Honor 1.10+: the Admin pane, but no players-list command.
      {"Beryl", kNone},
      // Quake-engine plug-ins.
      {"Epidote", kKickByName}, {"Feldspar", kKickByName}, {"Galena", kKickByName},
      {"Hematite", {{L"Kick", L"kick \"Ann\""}, {L"Ban", L"banUser \"Ann\""}}},
      {"Kingpin", kKickByName}, {"Ilmenite", kKickByName}, {"Jasper", kKickByName}, {"Soldier", kKickByName},
      {"Kyanite", kKickByName}, {"Lazulite", kKickByName},
      // The user id, the eighth column.
      {"Nephrite", {{L"Kick", L"kick # 8"}}},
      // Half-Life and Source plug-ins.
      {"Agate", kHalfLife}, {"Cinnabar", kHalfLife}, {"Dolomite", kHalfLife},
      // The rest.
      {"Tribes", kNone}, {"Pyrite", kNone}, {"Olivine", kNone}, {"Quake", kNone}, {"POP3", kNone}, {"Ping", kNone},
  };
}

QDialog* CommandDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "dlg500") return qobject_cast<QDialog*>(w);
  return nullptr;
}

QPlainTextEdit* DialogText(QDialog* dialog, int id) {
  return dialog->findChild<QPlainTextEdit*>(QStringLiteral("ctl%1").arg(id));
}

class PluginMenuCommands : public PluginHostTest {};

}  // namespace

TEST_F(PluginMenuCommands, EveryBuiltPluginIsInTheTable) {
  std::set<std::string> rows;
  for (const PluginCommands& p : PublishedCommands()) EXPECT_TRUE(rows.insert(p.file).second) << p.file << " twice";
  for (const auto& entry : std::filesystem::directory_iterator(BinDir() + "/plugins")) {
    if (entry.path().extension() != ".rvplugin") continue;
    EXPECT_TRUE(rows.count(entry.path().stem().string())) << entry.path().filename() << " has no row";
  }
}

TEST_F(PluginMenuCommands, PlayersListCommandsAsEachPluginRegistersThem) {
  // Commands go to a server that never answers; each ends at the time-out.
  ScriptedUdpPeer silent(ScriptedUdpPeer::Silent());
  for (const PluginCommands& p : PublishedCommands()) {
    SCOPED_TRACE(p.file);
    const std::string file = BinDir() + "/plugins/" + p.file + ".rvplugin";
    if (!std::filesystem::exists(file)) {
      ADD_FAILURE() << file << " was not built";
      continue;
    }
    ServerPlugin plugin(win::Utf8ToWide(p.file + ".rvplugin"), win::Utf8ToWide(BinDir() + "/plugins/"));
    ASSERT_TRUE(plugin.IsValid());
    TestServer server(L"127.0.0.1", silent.Port());
    ASSERT_EQ(plugin.AddServer(&server.handle, server.settings, server.data), RV_OK);

    // The right-click on the first row's name, with the row as shown.
    MenuRowColStruct cell(0, 0);
    cell.cells = {L"Ann", L"2", L"3", L"4", L"5", L"6", L"7", L"8"};
    RVPluginMenu menu;
    menu.SetMenuType(IRVPluginMenu::RV_MENU_USERS);
    menu.SetMenuContext(&cell);
    RVHandle handle = server.handle;
    EXPECT_EQ(plugin.FillContextMenu(&handle, &menu), 1);
    const auto& items = menu.GetMenuItems();
    ASSERT_EQ(items.size(), p.commands.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].second->text, p.commands[i].first) << i;
      EXPECT_EQ(items[i].second->flags, 0u) << i;
      EXPECT_EQ(menu.ExecuteMenuAction(items[i].first), RV_OK) << i;
      QDialog* dialog = CommandDialog();
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(DialogText(dialog, 1006)->toPlainText().toStdWString(), p.commands[i].second) << i;
      // The next command waits until this one has ended.
      QPlainTextEdit* reply = DialogText(dialog, 1005);
      ASSERT_TRUE(QtPumpUntil([&] { return reply->isVisible(); }, 30000)) << i;
      dialog->hide();
    }
    EXPECT_EQ(plugin.RemoveServer(&server.handle), RV_OK);
  }
}
