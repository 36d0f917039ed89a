// A new error while the user types a command in the Admin pane's console:
// the error window comes up in front, yet the keys typed after it came
// (Return included) go on into the console field, and the command is sent.
// The keys go where the window system sends them (the focus window), as a
// user's do.
#include "main/CRavensightDlg.h"
#include "tree/CRavensightTreeDlg.h"

#include "RVServices/RVError.h"
#include "peers/GameSpy1Script.h"
#include "peers/ScriptedUdpPeer.h"
#include "OnePluginProgram.h"
#include "support/qt_pump.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace ui_ErrorWhileTyping {

using namespace std::string_literals;

namespace {

constexpr const char* kBeryl = "492338bf-22b6-4b44-8b35-df923e70e493";

template <typename W>
W* Find(QWidget* parent, int id) {
  return parent->findChild<W*>(QStringLiteral("ctl%1").arg(id));
}

QWidget* ErrorWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == "dlg101") return widget;
  return nullptr;
}

// Keys to whatever has the keyboard, not to a chosen widget.
void TypeToTheFocus(const QString& text) {
  for (const QChar c : text) QTest::keyClick(static_cast<QWidget*>(nullptr), c.toLatin1());
}

}  // namespace

TEST(ErrorWhileTyping, KeysTypedAfterANewErrorStayInTheConsole) {
  ScriptedUdpPeer console(ScriptedUdpPeer::Always({"\xff\xff\xff\xffprint\nmap: obj/obj_team3\n"s}));
  ScriptedUdpPeer query(ScriptedUdpPeer::Always(GameSpy1Script::Reply(
      {"\\hostname\\Omaha\\mapname\\obj/obj_team3\\maxplayers\\20\\numplayers\\0\\hostport\\" +
       std::to_string(console.Port())},
      5)));
  OnePluginProgram program("Beryl.rvplugin");
  ASSERT_TRUE(program.Start());
  MonitoredServerInfo* info = program.AddServer(kBeryl, query.Port(), 1);
  ASSERT_NE(info, nullptr);
  CRavensightDlg* dialog = program.dialog.get();
  // The console's game port comes from a reply.
  dialog->RefreshSelected();
  QtPumpUntil([&] { return info->data->IsBusy(); }, 2000);
  ASSERT_TRUE(QtPumpUntil([&] { return !info->data->IsBusy(); }, 30000));

  QTreeWidgetItem* server = dialog->Tree()->ServerTree()->topLevelItem(0);
  for (int i = 0; i < server->childCount(); ++i)
    if (server->child(i)->text(0) == "Admin") dialog->Tree()->ServerTree()->setCurrentItem(server->child(i));
  QtPumpUntil([] { return false; }, 50);
  QWidget* pane = dialog->findChild<QWidget*>("dlg154");
  ASSERT_TRUE(pane && pane->isVisible());
  auto* tabs = Find<QTabWidget>(pane, 110);
  tabs->setCurrentIndex(1);
  QTest::keyClicks(Find<QLineEdit>(tabs->currentWidget(), 1005), "pw");
  QTest::mouseClick(Find<QPushButton>(dialog, 1040), Qt::LeftButton);
  tabs->setCurrentIndex(0);
  QWidget* consolePage = tabs->currentWidget();
  auto* command = Find<QLineEdit>(consolePage, 1006);
  auto* text = Find<QPlainTextEdit>(consolePage, 1008);

  dialog->activateWindow();
  command->setFocus();
  ASSERT_TRUE(QtPumpUntil([&] { return QApplication::focusWidget() == command; }, 5000));
  TypeToTheFocus("sta");
  // Reports come from the workers as well as the GUI thread.
  std::thread worker([] { RVError::GetInstance()->SetError(L"Test", L"A report while the user types"); });
  worker.join();
  ASSERT_TRUE(QtPumpUntil([] { return ErrorWindow() && ErrorWindow()->isVisible(); }, 5000));
  QtPumpUntil([] { return false; }, 100);
  TypeToTheFocus("tus");
  QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);

  ASSERT_TRUE(QtPumpUntil([&] { return !console.Requests().empty(); }, 30000))
      << "typed: " << command->text().toStdString();
  EXPECT_EQ(console.Requests(), std::vector<std::string>{"\xff\xff\xff\xffrcon \"pw\" status\0"s});
  ASSERT_TRUE(QtPumpUntil([&] { return Find<QPushButton>(consolePage, 1007)->isEnabled(); }, 30000));
  EXPECT_TRUE(text->toPlainText().contains("> status\nmap: obj/obj_team3")) << text->toPlainText().toStdString();
  // The report is still there to read, and the main window kept the keyboard.
  EXPECT_TRUE(ErrorWindow()->isVisible());
  EXPECT_NE(RVError::GetInstance()->GetLog().find(L"A report while the user types"), std::wstring::npos);
  EXPECT_EQ(QApplication::activeWindow(), dialog);
}

}  // namespace ui_ErrorWhileTyping
