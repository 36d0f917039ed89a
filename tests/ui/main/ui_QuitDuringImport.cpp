// The running program while the Import/Export pane imports a large file or
// exports a long list: the window paints and takes no input but the ways to
// quit (the Quit button, closing the window, the tray menu's Quit); quitting
// stops the import and undoes it whole, or stops the export without a file,
// and ends the window; messages posted meanwhile are handled after it, in
// their order.
#include "ui/main/ProgramFixture.h"

#include "support/WindowThread.h"

#include "RVServices/CNodestore.h"
#include "importexport/CImportExportDlg.h"
#include "main/MainWindowMessages.h"
#include "panes/BusyGuiScope.h"
#include "win/qt/bridge.h"
#include "win/shutdown.h"
#include "win/text.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QTabBar>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace ui_QuitDuringImport {

namespace {

using namespace mainwnd;

class QuitDuringImport : public ProgramTest {
 protected:
  void SetUp() override {
    // The XML library lies beside the program.
    CNodestore::SetLibraryFolder(win::Utf8ToWide(std::getenv("RV_BIN_DIR") ? std::getenv("RV_BIN_DIR") : ""));
    ProgramTest::SetUp();
  }
  void TearDown() override {
    ProgramTest::TearDown();
    win::EndShutdown();
    CNodestore::SetLibraryFolder(L"");
  }
  // The Settings tab, then the Import/Export node, as the user goes there.
  QPushButton* ShowImportPane() {
    auto* tabs = dialog->findChild<QTabBar*>(QStringLiteral("ctl%1").arg(CRavensightTreeDlg::kTabs));
    tabs->setCurrentIndex(1);
    Pump();
    QTreeWidget* tree = dialog->Tree()->SettingsTree();
    const auto found = tree->findItems("Import/Export", Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty()) return nullptr;
    tree->setCurrentItem(found.front());
    Pump();
    auto* import = dialog->findChild<QPushButton*>(QStringLiteral("ctl%1").arg(CImportExportDlg::kImport));
    return import && import->isVisible() ? import : nullptr;
  }
  // With `extra` among each server's values.
  std::string WriteServers(int count, const std::string& extra = "") {
    const std::string file = (temp / "many.xml").string();
    std::ofstream out(file);
    out << "<nodestore layout=\"2\">";
    for (int i = 0; i < count; ++i)
      out << "<key name=\"s" << i << "\"><value name=\"ServerAddress\" type=\"1\" data=\"R10.0.0.1\"/>" << extra
          << "<value name=\"ServerPort\" type=\"4\" data=\"27960\"/>"
          << "<value name=\"UserSetServerName\" type=\"1\" data=\"RImported " << i << "\"/>"
          << "<value name=\"PluginHandle\" type=\"1\" data=\"R" << kValidGuid << "\"/></key>";
    out << "</nodestore>";
    return file;
  }
  static int StoredServers() {
    QFRegTool servers;
    if (servers.OpenKey(L"Servers") != 0) return -1;
    std::wstring key;
    int keys = 0;
    while (servers.NextKey(key, 0) == 0) ++keys;
    servers.CloseKey();
    return keys;
  }
  static int EngineServers() { return MultipleServerManager::GetInstance()->GetCount(); }
  int TreeServers() const { return dialog->Tree()->ServerTree()->topLevelItemCount(); }

  // Runs the steps one by one, each at a later chance the import gives the
  // program to handle events (a timer's tick reaches it only then), and
  // clicks Import on the file. How many steps ran.
  std::size_t ImportWhile(QPushButton* import, const std::string& file, std::vector<std::function<void()>> steps) {
    std::size_t ran = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      if (BusyGuiScope::Active() && ran < steps.size()) steps[ran++]();
    });
    tick.start(0);
    prompter->AnswerPath(win::Utf8ToWide(file));
    QTest::mouseClick(import, Qt::LeftButton);
    return ran;
  }
  // The tray menu's Quit, clicked once the menu is there; the other items
  // are off while the import runs.
  void ClickTrayQuit() {
    QMenu* menu = dialog->TrayMenu();
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions()) {
      if (!action->isSeparator()) {
        EXPECT_EQ(action->isEnabled(), action->objectName() == QString("tray%1").arg(kTrayQuit))
            << action->text().toStdString();
      }
    }
    QAction* quit = menu->findChild<QAction*>(QString("tray%1").arg(kTrayQuit));
    ASSERT_NE(quit, nullptr);
    // Through the window system's path, where a blocked window drops it.
    ASSERT_NE(menu->windowHandle(), nullptr);
    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(quit).center());
  }

  void ExpectQuitUndoesTheImport(std::vector<std::function<void()>> steps) {
    AddServer(kValidGuid, L"Kept", 27960);
    QPushButton* import = ShowImportPane();
    ASSERT_NE(import, nullptr);
    const std::string file = WriteServers(kServers);
    const int trees = TreeServers();
    const std::size_t count = steps.size();
    EXPECT_EQ(ImportWhile(import, file, std::move(steps)), count);
    EXPECT_TRUE(win::IsShuttingDown());
    // The window quits once the import has left the stack.
    EXPECT_TRUE(win::IsWindow(hwnd));
    EXPECT_EQ(EngineServers(), 1);
    EXPECT_EQ(TreeServers(), trees);
    EXPECT_EQ(StoredServers(), 1);
    ASSERT_TRUE(PumpUntil([&] { return !win::IsWindow(hwnd); }, std::chrono::seconds(10)));
    EXPECT_FALSE(dialog->isVisible());
    ProgramStartup::Shutdown(dialog, nullptr);
    EXPECT_EQ(StoredServers(), 1);
  }

  // The servers of a file imported, all of them selected in the pane's list
  // and Full Export chosen; the folder the export is to write into.
  std::filesystem::path PrepareExport(QPushButton* import) {
    EXPECT_EQ(ImportWhile(import, WriteServers(kServers), {}), 0u);
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("ctl%1").arg(CImportExportDlg::kList));
    EXPECT_NE(list, nullptr);
    if (list) list->selectAll();
    dialog->findChild<QRadioButton*>(QStringLiteral("ctl%1").arg(CImportExportDlg::kFull))->click();
    const std::filesystem::path folder = temp / "export";
    std::filesystem::create_directory(folder);
    return folder;
  }
  // As ImportWhile, for a click on Export that writes into `file`.
  std::size_t ExportWhile(const std::filesystem::path& file, std::vector<std::function<void()>> steps) {
    std::size_t ran = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      if (BusyGuiScope::Active() && ran < steps.size()) steps[ran++]();
    });
    tick.start(0);
    prompter->AnswerPath(win::Utf8ToWide(file.string()));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("ctl%1").arg(CImportExportDlg::kExport)),
                      Qt::LeftButton);
    return ran;
  }

  void ExpectQuitStopsTheExport(std::vector<std::function<void()>> steps) {
    QPushButton* import = ShowImportPane();
    ASSERT_NE(import, nullptr);
    const std::filesystem::path folder = PrepareExport(import);
    const std::size_t count = steps.size();
    EXPECT_EQ(ExportWhile(folder / "servers.xml", std::move(steps)), count);
    EXPECT_TRUE(win::IsShuttingDown());
    // Nothing under the chosen name, nor a part of it beside.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    ASSERT_TRUE(PumpUntil([&] { return !win::IsWindow(hwnd); }, std::chrono::seconds(10)));
    EXPECT_FALSE(dialog->isVisible());
    ProgramStartup::Shutdown(dialog, nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_EQ(StoredServers(), kServers);
  }

  static constexpr int kServers = 3000;
};

// Quitting in the middle of the import: the store, the engine and the tree
// keep none of the file's servers, and the window goes at once after.
TEST_F(QuitDuringImport, TheQuitButtonStopsTheImportUndoesItAndEndsTheWindow) {
  ExpectQuitUndoesTheImport({[&] { QTest::mouseClick(MainButton(IDC_QUIT), Qt::LeftButton); }});
}

TEST_F(QuitDuringImport, ClosingTheWindowStopsTheImportUndoesItAndEndsTheWindow) {
  ExpectQuitUndoesTheImport({[&] { dialog->close(); }});
}

TEST_F(QuitDuringImport, TheTrayMenusQuitStopsTheImportUndoesItAndEndsTheWindow) {
  ExpectQuitUndoesTheImport(
      {[&] { win::TrayIconActivated(hwnd, WM_RV_MAIN_TRAY_ICON, win::WM_RBUTTONUP); }, [&] { ClickTrayQuit(); }});
}

// The same quits while a long list is exported: the export stops, writes no
// file, and the window ends.
TEST_F(QuitDuringImport, TheQuitButtonStopsAnExportWithoutAFileAndEndsTheWindow) {
  ExpectQuitStopsTheExport({[&] { QTest::mouseClick(MainButton(IDC_QUIT), Qt::LeftButton); }});
}

TEST_F(QuitDuringImport, ClosingTheWindowStopsAnExportWithoutAFileAndEndsTheWindow) {
  ExpectQuitStopsTheExport({[&] { dialog->close(); }});
}

TEST_F(QuitDuringImport, TheTrayMenusQuitStopsAnExportWithoutAFileAndEndsTheWindow) {
  ExpectQuitStopsTheExport(
      {[&] { win::TrayIconActivated(hwnd, WM_RV_MAIN_TRAY_ICON, win::WM_RBUTTONUP); }, [&] { ClickTrayQuit(); }});
}

// Without a quit, the export of the long list is written whole, while other
// input meanwhile does nothing (the export is not started twice).
TEST_F(QuitDuringImport, AnExportTakesNoOtherInputAndWritesTheWholeList) {
  QPushButton* import = ShowImportPane();
  ASSERT_NE(import, nullptr);
  const std::filesystem::path folder = PrepareExport(import);
  auto* exportButton = dialog->findChild<QPushButton*>(QStringLiteral("ctl%1").arg(CImportExportDlg::kExport));
  const std::size_t asked = prompter->Questions().size();
  EXPECT_EQ(ExportWhile(folder / "servers.xml", {[&] { QTest::mouseClick(exportButton, Qt::LeftButton); }}), 1u);
  EXPECT_FALSE(win::IsShuttingDown());
  EXPECT_EQ(prompter->Questions().size(), asked + 1);  // one chooser: Export ran once
  ASSERT_TRUE(std::filesystem::exists(folder / "servers.xml"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
  std::ifstream in(folder / "servers.xml");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Imported 2999\""), std::string::npos);
}

// Other input does nothing: the tab does not change, the import is not
// started again, the tree keeps its selection; what was posted to the
// program's windows meanwhile is handled after the import, in its order.
TEST_F(QuitDuringImport, NoOtherInputReachesTheWindowAndPostsWaitForTheEnd) {
  AddServer(kValidGuid, L"Kept", 27960);
  QPushButton* import = ShowImportPane();
  ASSERT_NE(import, nullptr);
  const std::string file = WriteServers(kServers);
  QTreeWidget* settingsTree = dialog->Tree()->SettingsTree();
  QTreeWidgetItem* selected = settingsTree->currentItem();
  auto* tabs = dialog->findChild<QTabBar*>(QStringLiteral("ctl%1").arg(CRavensightTreeDlg::kTabs));
  const std::size_t asked = prompter->Questions().size();

  std::vector<int> handled;
  rvtest::Handler record = [&](win::HWND h, win::UINT msg, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
    if (msg == win::WM_USER) handled.push_back(static_cast<int>(w));
    return win::DefWindowProc(h, msg, w, l);
  };
  win::HWND mine = rvtest::MakeHandlerWindow(&record);
  ASSERT_NE(mine, nullptr);
  std::size_t handledDuring = 99;
  const std::size_t ran = ImportWhile(import, file,
                                      {[&] {
                                         win::PostMessage(mine, win::WM_USER, 1, 0);
                                         QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
                                         QTest::mouseClick(import, Qt::LeftButton);
                                         QTest::keyClick(settingsTree, Qt::Key_Up);
                                         win::PostMessage(mine, win::WM_USER, 2, 0);
                                       },
                                       [&] { handledDuring = handled.size(); }});
  EXPECT_EQ(ran, 2u);
  EXPECT_EQ(handledDuring, 0u);
  EXPECT_FALSE(win::IsShuttingDown());
  EXPECT_EQ(tabs->currentIndex(), 1);
  EXPECT_EQ(settingsTree->currentItem(), selected);
  EXPECT_EQ(EngineServers(), kServers + 1);
  EXPECT_EQ(StoredServers(), kServers + 1);
  EXPECT_EQ(TreeServers(), kServers + 1);
  EXPECT_EQ(prompter->Questions().size(), asked + 1);  // one chooser: Import ran once
  ASSERT_TRUE(PumpUntil([&] { return handled.size() == 2; }, std::chrono::seconds(10)));
  EXPECT_EQ(handled, (std::vector<int>{1, 2}));
  EXPECT_TRUE(win::IsWindow(hwnd));
  win::DestroyWindow(mine);
}

// The program's own boxes (the Qt prompter), the file chosen as scripted.
class BoxesOfTheProgram : public win::qt::QtPrompter {
 public:
  explicit BoxesOfTheProgram(std::string file) : m_file(std::move(file)) {}
  bool ChooseFile(const win::FileChooserRequest&, std::wstring& path) override {
    path = win::Utf8ToWide(m_file);
    return true;
  }

 private:
  std::string m_file;
};

// A quit while the import asks "Import them too?" in the program's own
// box: the box closes as cancelled, nothing is imported, and the window
// ends. The ways to quit while the box is open: the window manager's close
// of the main window, the tray menu's Quit, a termination signal.
class QuitWhileTheImportAsks : public QuitDuringImport {
 protected:
  void SetUp() override {
    // An earlier test's quit told the Qt loop to end while none ran, and
    // every loop started since (a box's own) ends at once; a loop of the
    // application's run to its end forgets that.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    QuitDuringImport::SetUp();
  }
  static QMessageBox* OpenBox() {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
    return nullptr;
  }
  // Clicks Import on a file whose servers start programs, and runs `quit`
  // once the question is shown; how the question was answered, and what was
  // true while it was open.
  struct WhileAsked {
    bool asked = false;
    bool modalWindow = true;  // some window was blocked
    bool aliveAfterQuit = false;
  };
  WhileAsked ImportAndQuitWhileAsked(const std::function<void(QMessageBox*)>& quit) {
    WhileAsked seen;
    AddServer(kValidGuid, L"Kept", 27960);
    QPushButton* import = ShowImportPane();
    EXPECT_NE(import, nullptr);
    if (!import) return seen;
    win::SetPrompter(std::make_shared<BoxesOfTheProgram>(
        WriteServers(kServers, "<value name=\"JoinApp\" type=\"1\" data=\"R/usr/games/q3\"/>")));
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      QMessageBox* box = OpenBox();
      if (!box || seen.asked) return;
      seen.asked = true;
      EXPECT_EQ(box->text().toStdWString(), CImportExportDlg::kActiveValuesQuestion);
      seen.modalWindow = QGuiApplication::modalWindow() != nullptr;
      quit(box);
      Pump();
      seen.aliveAfterQuit = win::IsWindow(hwnd);
    });
    watch.start(5);
    QTest::mouseClick(import, Qt::LeftButton);
    watch.stop();
    return seen;
  }
  void ExpectNothingImportedAndTheWindowEnds(const WhileAsked& seen) {
    EXPECT_TRUE(seen.asked);
    EXPECT_TRUE(seen.aliveAfterQuit) << "the window went while the question was open";
    EXPECT_EQ(OpenBox(), nullptr);
    EXPECT_EQ(win::OpenPrompts(), 0);
    EXPECT_EQ(EngineServers(), 1);
    EXPECT_EQ(StoredServers(), 1);
    ASSERT_TRUE(PumpUntil([&] { return !win::IsWindow(hwnd); }, std::chrono::seconds(10)));
    ProgramStartup::Shutdown(dialog, nullptr);
    EXPECT_EQ(StoredServers(), 1);
  }
};

TEST_F(QuitWhileTheImportAsks, TheWindowManagersCloseCancelsTheQuestionAndTheImport) {
  const WhileAsked seen = ImportAndQuitWhileAsked([&](QMessageBox*) {
    // The window system drops a close meant for a window a modal one
    // blocks; one that is not blocked gets it as this event.
    QCloseEvent close;
    QApplication::sendEvent(dialog->windowHandle(), &close);
  });
  EXPECT_FALSE(seen.modalWindow) << "the main window is blocked: the window manager's close would not reach it";
  ExpectNothingImportedAndTheWindowEnds(seen);
}

TEST_F(QuitWhileTheImportAsks, TheTrayMenusQuitCancelsTheQuestionAndTheImport) {
  const WhileAsked seen = ImportAndQuitWhileAsked([&](QMessageBox*) {
    win::TrayIconActivated(hwnd, WM_RV_MAIN_TRAY_ICON, win::WM_RBUTTONUP);
    ASSERT_TRUE(PumpUntil([&] { return dialog->TrayMenu() && dialog->TrayMenu()->isVisible(); },
                          std::chrono::seconds(10)));
    ClickTrayQuit();
  });
  ExpectNothingImportedAndTheWindowEnds(seen);
}

TEST_F(QuitWhileTheImportAsks, ATerminationCancelsTheQuestionAndTheImport) {
  const WhileAsked seen = ImportAndQuitWhileAsked([&](QMessageBox*) {
    // What the signal's handler does.
    win::BeginShutdown();
    win::PostMessage(hwnd, WM_RV_TERMINATE, 0, 0);
  });
  ExpectNothingImportedAndTheWindowEnds(seen);
}

// The box still keeps other input from the window: a click on Quit does
// nothing, an answer imports as before.
TEST_F(QuitWhileTheImportAsks, OtherInputWaitsForTheAnswer) {
  bool boxStayed = false;
  const WhileAsked seen = ImportAndQuitWhileAsked([&](QMessageBox* box) {
    QPushButton* quit = MainButton(IDC_QUIT);
    QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, {}, quit->mapTo(dialog.get(), quit->rect().center()));
    Pump();
    boxStayed = box->isVisible();
    box->button(QMessageBox::No)->click();
  });
  EXPECT_TRUE(seen.asked);
  EXPECT_TRUE(boxStayed);
  EXPECT_TRUE(win::IsWindow(hwnd));
  EXPECT_EQ(EngineServers(), kServers + 1);
  EXPECT_EQ(StoredServers(), kServers + 1);
}

// Export to a file that exists, in the program's real file dialog: the
// dialog asks whether to replace it in a box of its own, and a quit then
// closes both (nothing is written, the old file stays) and ends the window.
// The box blocks no window, so the window manager's close and the tray
// still reach the program.
class QuitWhileTheFileDialogAsks : public QuitWhileTheImportAsks {
 protected:
  struct Seen {
    bool asked = false;
    bool modalWindow = true;
    bool aliveAfterQuit = false;
    bool chooserOpenAfterQuit = true;
  };
  static QFileDialog* OpenChooser() {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* chooser = qobject_cast<QFileDialog*>(widget); chooser && chooser->isVisible()) return chooser;
    return nullptr;
  }
  Seen ExportOverAFileAndQuitWhileAsked(const std::function<void()>& quit) {
    Seen seen;
    AddServer(kValidGuid, L"Exported", 27960);
    EXPECT_NE(ShowImportPane(), nullptr);
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("ctl%1").arg(CImportExportDlg::kList));
    EXPECT_TRUE(list && list->count() == 1);
    if (!list || list->count() != 1) return seen;
    list->selectAll();
    const std::filesystem::path folder = temp / "export";
    std::filesystem::create_directory(folder);
    std::ofstream(folder / "servers.xml") << "kept";
    win::SetPrompter(std::make_shared<win::qt::QtPrompter>());
    bool accepted = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      QFileDialog* chooser = OpenChooser();
      if (chooser && !accepted) {
        accepted = true;
        chooser->setDirectory(QString::fromStdString(folder.string()));
        chooser->selectFile("servers.xml");
        // Its question runs a loop of its own: not inside this tick.
        QTimer::singleShot(0, chooser, [chooser] { static_cast<QDialog*>(chooser)->accept(); });
        return;
      }
      QMessageBox* box = OpenBox();
      if (!box || seen.asked) return;
      seen.asked = true;
      EXPECT_TRUE(box->text().contains("already exists")) << box->text().toStdString();
      seen.modalWindow = QGuiApplication::modalWindow() != nullptr;
      EXPECT_GT(win::OpenPrompts(), 0);
      quit();
      Pump();
      seen.aliveAfterQuit = win::IsWindow(hwnd);
      seen.chooserOpenAfterQuit = OpenChooser() != nullptr || OpenBox() != nullptr;
    });
    watch.start(5);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("ctl%1").arg(CImportExportDlg::kExport)),
                      Qt::LeftButton);
    watch.stop();
    std::ifstream in(folder / "servers.xml");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "kept");
    return seen;
  }
  void ExpectTheQuestionClosedAndTheWindowEnds(const Seen& seen) {
    EXPECT_TRUE(seen.asked);
    EXPECT_FALSE(seen.modalWindow) << "the question blocks the main window";
    EXPECT_TRUE(seen.aliveAfterQuit) << "the window went while the question was open";
    EXPECT_FALSE(seen.chooserOpenAfterQuit);
    EXPECT_EQ(win::OpenPrompts(), 0);
    ASSERT_TRUE(PumpUntil([&] { return !win::IsWindow(hwnd); }, std::chrono::seconds(10)));
    ProgramStartup::Shutdown(dialog, nullptr);
  }
};

TEST_F(QuitWhileTheFileDialogAsks, TheWindowManagersCloseClosesTheDialogsQuestion) {
  ExpectTheQuestionClosedAndTheWindowEnds(ExportOverAFileAndQuitWhileAsked([&] {
    QCloseEvent close;
    QApplication::sendEvent(dialog->windowHandle(), &close);
  }));
}

TEST_F(QuitWhileTheFileDialogAsks, TheTrayMenusQuitClosesTheDialogsQuestion) {
  ExpectTheQuestionClosedAndTheWindowEnds(ExportOverAFileAndQuitWhileAsked([&] {
    win::TrayIconActivated(hwnd, WM_RV_MAIN_TRAY_ICON, win::WM_RBUTTONUP);
    ASSERT_TRUE(PumpUntil([&] { return dialog->TrayMenu() && dialog->TrayMenu()->isVisible(); },
                          std::chrono::seconds(10)));
    ClickTrayQuit();
  }));
}

TEST_F(QuitWhileTheFileDialogAsks, ATerminationClosesTheDialogsQuestion) {
  ExpectTheQuestionClosedAndTheWindowEnds(ExportOverAFileAndQuitWhileAsked([&] {
    win::BeginShutdown();
    win::PostMessage(hwnd, WM_RV_TERMINATE, 0, 0);
  }));
}

}  // namespace

}  // namespace ui_QuitDuringImport
