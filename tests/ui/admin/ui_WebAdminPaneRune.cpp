// The "Web Admin" pane in the program with Rune: shown for the server,
// its login applied, and Launch handing the administration page's address
// to the document opener (a recording script here), started without a shell.

#include "OnePluginProgram.h"
#include "support/qt_pump.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// A namespace of its own: the folder's test files compile as one unit.
namespace ui_WebAdminPaneRune {

namespace {

constexpr const char* kRune = "3983c873-d54a-4bc8-a53e-cf82e6b6fa67";

template <typename W>
W* Find(QWidget* parent, int id) {
  return parent->findChild<W*>(QStringLiteral("ctl%1").arg(id));
}

}  // namespace

TEST(WebAdminPaneRune, LaunchOpensTheAdministrationPageWithTheEncodedLogin) {
  OnePluginProgram program("Rune.rvplugin");
  const auto opener = program.plugins.Path() / "opener.sh";
  const auto opened = program.plugins.Path() / "opened.txt";
  {
    std::ofstream script(opener);
    script << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened.string() << "'\n";
  }
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  setenv("RAVENSIGHT_OPENER", opener.c_str(), 1);
  ASSERT_TRUE(program.Start());
  ASSERT_NE(program.AddServer(kRune), nullptr);
  CRavensightDlg* dialog = program.dialog.get();
  QTreeWidget* tree = dialog->Tree()->ServerTree();

  QTreeWidgetItem* server = tree->topLevelItem(0);
  for (int i = 0; i < server->childCount(); ++i)
    if (server->child(i)->text(0) == "Web Admin") tree->setCurrentItem(server->child(i));
  QtPumpUntil([] { return false; }, 50);
  QWidget* pane = dialog->findChild<QWidget*>("dlg150");
  ASSERT_TRUE(pane && pane->isVisible()) << "no Web Admin pane shown for the Rune server";
  EXPECT_EQ(Find<QLineEdit>(pane, 1005)->text(), "Admin");

  auto* password = Find<QLineEdit>(pane, 1006);
  password->clear();
  QTest::keyClicks(password, "a@b/c#d");
  auto* port = Find<QLineEdit>(pane, 1007);
  port->clear();
  QTest::keyClicks(port, "8075");
  QTest::mouseClick(Find<QPushButton>(pane, 1008), Qt::LeftButton);
  ASSERT_TRUE(QtPumpUntil([&] { return std::filesystem::exists(opened) && std::filesystem::file_size(opened) > 0; },
                          10000));
  std::ifstream in(opened);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "http://Admin:a%40b%2Fc%23d@127.0.0.1:8075/ServerAdmin/");

  unsetenv("RAVENSIGHT_OPENER");
}

}  // namespace ui_WebAdminPaneRune
