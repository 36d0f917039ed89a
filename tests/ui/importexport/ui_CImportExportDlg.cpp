// The Import/Export pane as a user drives it, over the real engine, tree and
// XML library: export servers full and simple, delete them, import the file
// and find them again with new handles; the question before values that
// start programs or write files; hostile files; failures that leave nothing.
#include "ui/UiEngineFixture.h"

#include "RVServices/CNodestore.h"
#include "RVServices/QFRegTool.h"
#include "RVServices/RVError.h"
#include "importexport/CImportExportDlg.h"
#include "panes/BusyGuiScope.h"
#include "panes/PaneTreeProxy.h"
#include "settings/SettingsText.h"
#include "support/RegistryFault.h"
#include "support/TempDir.h"
#include "support/ThreadCount.h"
#include "support/qt_pump.h"
#include "tree/CRavensightTreeDlg.h"
#include "tree/PaneNode.h"
#include "win/registry.h"
#include "win/shutdown.h"
#include "win/text.h"

#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <set>

namespace {

struct Stored {
  std::wstring name, address;
  int port = 0;
  RVHandle plugin;
  bool monitoring = false;
  std::wstring password, login, joinApp, webTemplate, sound;
  unsigned ftpPort = 0;
  // The switches that act on the web folders, the FTP host and the sounds.
  bool web = false, webLocal = false, webFtp = false, soundUse = false;
};

class ImportExportTest : public UiEngineTest {
 protected:
  void SetUp() override {
    UiEngineTest::SetUp();
    CNodestore::SetLibraryFolder(win::Utf8ToWide(std::getenv("RV_BIN_DIR") ? std::getenv("RV_BIN_DIR") : ""));
    RVError::Shutdown();
    env.pool = {2236, 2234, 2232, 2230, 2228, 2226, 2224};
    // What the main window does with a finished ping: the engine's part.
    main.onPingDone = [](win::WPARAM w, win::LPARAM flags) {
      if (!w || (flags & ~RV_PINGDONE_INTERIM) == 0) return;
      int hint = -1;
      Manager()->OnPingDone(*reinterpret_cast<RVHandle*>(w), &hint);
    };
  }
  void TearDown() override {
    tree.reset();
    RVError::Shutdown();
    CNodestore::SetLibraryFolder(L"");
    UiEngineTest::TearDown();
  }
  void MakeTree() {
    tree = std::make_unique<CRavensightTreeDlg>(&main, &main.widget);
    main.onAddServer = [this](std::shared_ptr<MonitoredServerInfo> info) { return tree->AddServerNode(info); };
    main.onAddChildren = [this](QTreeWidgetItem* node, IManagedPlugin* plugin) {
      tree->AddServerChildren(node, plugin);
    };
    ASSERT_TRUE(tree->CreateServerPanes());
    tree->BuildSettingsTree();
    tree->BuildServerTree();
    main.widget.show();
    pane = static_cast<CImportExportDlg*>(tree->Panes().Get(HostPaneKind::ImportExport));
    ASSERT_NE(pane, nullptr);
    Refill();
  }
  void Refill() { win::SendMessage(pane->GetWindow(), RVPN_SERVERCHANGED, 0, RVPN_FLAG_SHOWN); }
  QListWidget* List() { return pane->findChild<QListWidget*>("ctl1138"); }
  QStringList Rows() {
    QStringList rows;
    for (int i = 0; i < List()->count(); ++i) rows << List()->item(i)->text();
    return rows;
  }
  void SelectRows(const QStringList& names) {
    List()->clearSelection();
    for (int i = 0; i < List()->count(); ++i)
      if (names.contains(List()->item(i)->text())) List()->item(i)->setSelected(true);
  }
  void Click(int id) { pane->findChild<QPushButton*>(QStringLiteral("ctl%1").arg(id))->click(); }
  void ExportTo(const std::string& file, bool full) {
    pane->findChild<QRadioButton*>(full ? "ctl1140" : "ctl1139")->click();
    prompter->AnswerPath(win::Utf8ToWide(file));
    Click(CImportExportDlg::kExport);
  }
  void ImportFrom(const std::string& file) {
    prompter->AnswerPath(win::Utf8ToWide(file));
    Click(CImportExportDlg::kImport);
  }
  std::string File(const char* name) const { return (folder.Path() / name).string(); }
  void Write(const char* name, const std::string& xml) { std::ofstream(File(name)) << xml; }
  // A file of `count` servers named `prefix` and their number, each with the
  // values of `extra` besides address, port, name and plug-in.
  void WriteServers(const char* name, int count, const std::string& prefix, const std::string& address,
                    const std::string& extra = "") {
    std::string xml = "<nodestore layout=\"2\">";
    for (int i = 0; i < count; ++i)
      xml += "<key name=\"s" + std::to_string(i) + "\">" + "<value name=\"ServerAddress\" type=\"1\" data=\"R" +
             address + "\"/>" + extra + "<value name=\"ServerPort\" type=\"4\" data=\"27960\"/>" +
             "<value name=\"UserSetServerName\" type=\"1\" data=\"R" + prefix + std::to_string(i) + "\"/>" +
             "<value name=\"PluginHandle\" type=\"1\" data=\"R" + kValidGuid + "\"/></key>";
    Write(name, xml + "</nodestore>");
  }

  // A server with values of every kind: coded password, join application,
  // web output (local and FTP), sound.
  std::shared_ptr<MonitoredServerInfo> FullServer(const std::wstring& name, bool monitor) {
    auto info = NewServer(name, kValidGuid, L"10.0.0." + std::to_wstring(name.size()));
    RVSettings* s = Settings(*info);
    s->WriteLock();
    s->SetServerPort(27960 + static_cast<int>(name.size()));
    s->SetWebFTPPassword(L"s3cret " + name);
    s->SetJoinApp(L"/usr/games/" + name);
    s->SetWebTemplateLoc(L"/srv/templates/" + name);
    s->SetSoundServerDown(L"/usr/share/sounds/" + name + L".wav");
    s->SetWebFinalLoc(L"/srv/www/" + name);
    s->SetWebFTPAddress(L"ftp.example.invalid");
    s->SetWebFTPLogin(L"uploader");
    s->SetWebFTPPort(2121);
    s->SetWebEnable(true);
    s->SetWebLocalEnable(true);
    s->SetWebFTPEnable(true);
    s->SetSoundUse(true);
    s->WriteUnlock();
    s->Save();
    if (monitor) {
      // As the Status pane's Apply does: started, then saved.
      EXPECT_EQ(Manager()->StartMonitoring(info->handle, &info->index), RV_OK);
      s->Save();
    }
    return info;
  }
  static Stored Read(RVSettings* s) {
    Stored v;
    s->ReadLock();
    v.name = s->GetUserSetServerName();
    v.address = s->GetServerAddress();
    v.port = s->GetServerPort();
    v.plugin = s->GetPluginHandle();
    v.monitoring = s->IsMonitoring();
    v.password = s->GetWebFTPPassword();
    v.login = s->GetWebFTPLogin();
    v.ftpPort = s->GetWebFTPPort();
    v.joinApp = s->GetJoinApp();
    v.webTemplate = s->GetWebTemplateLoc();
    v.sound = s->GetSoundServerDown();
    v.web = s->GetWebEnable();
    v.webLocal = s->GetWebLocalEnable();
    v.webFtp = s->GetWebFTPEnable();
    v.soundUse = s->GetSoundUse();
    s->ReadUnlock();
    return v;
  }
  // The engine's servers by name.
  std::map<std::wstring, std::vector<MonitoredServerInfo>> Servers() {
    std::map<std::wstring, std::vector<MonitoredServerInfo>> out;
    int cursor = 0;
    MonitoredServerInfo* record = nullptr;
    while (Manager()->GetNext(&record, &cursor) == RV_OK && record) {
      out[Read(Settings(*record)).name].push_back(*record);
      delete record;
    }
    return out;
  }
  QStringList TreeServers() {
    QStringList names;
    for (int i = 0; i < tree->ServerTree()->topLevelItemCount(); ++i)
      names << tree->ServerTree()->topLevelItem(i)->text(0);
    names.sort();
    return names;
  }
  QTreeWidgetItem* TreeNode(const QString& name) {
    for (int i = 0; i < tree->ServerTree()->topLevelItemCount(); ++i)
      if (tree->ServerTree()->topLevelItem(i)->text(0) == name) return tree->ServerTree()->topLevelItem(i);
    return nullptr;
  }
  // Deletes through the tree as the Delete button does, once the server's
  // ping (if any) is over.
  void DeleteFromTree(const QString& name) {
    QTreeWidgetItem* node = TreeNode(name);
    ASSERT_NE(node, nullptr) << name.toStdString();
    MonitoredServerInfo* info = PaneNode::From(node)->Proxy()->GetServer();
    ASSERT_TRUE(QtPumpUntil([&] { return !Data(*info)->IsBusy(); }));
    ASSERT_EQ(tree->DeleteServerNode(true, node), 1);
  }
  bool KeyExists(const std::wstring& handleText) {
    QFRegTool reg;
    return reg.OpenExistingKey(L"Servers\\" + handleText) == 0;
  }
  std::wstring Errors() { return RVError::GetInstance()->GetLog(); }

  // Every value of a document's server keys, each server under its name,
  // each value under its path below the server ("JoinParams\\<plug-in>\\1")
  // as its type and data.
  using DocumentValues = std::map<std::wstring, std::map<std::wstring, std::string>>;
  static void ReadKey(CNodestore& key, const std::wstring& path, std::map<std::wstring, std::string>& out) {
    for (unsigned long i = 0;; ++i) {
      wchar_t name[261] = {};
      unsigned long nameSize = 261, type = 0, size = 1 << 16;
      std::string data(size, '\0');
      if (key.RegEnumValueW(i, name, &nameSize, &type, reinterpret_cast<unsigned char*>(data.data()), &size) !=
          win::ERROR_SUCCESS)
        break;
      data.resize(size);
      out[path + name] = std::to_string(type) + ":" + data;
    }
    for (unsigned long i = 0;; ++i) {
      wchar_t name[261] = {};
      if (key.RegEnumKeyW(i, name, 261) != win::ERROR_SUCCESS || !name[0]) break;
      CNodestore sub;
      if (key.RegOpenKeyW(name, sub) != win::ERROR_SUCCESS) break;
      ReadKey(sub, path + name + L"\\", out);
      sub.RegCloseKey();
    }
  }
  static DocumentValues ReadDocument(const std::string& file) {
    DocumentValues servers;
    CNodestore document;
    EXPECT_EQ(document.RegLoadXML(win::Utf8ToWide(file).c_str()), win::ERROR_SUCCESS) << file;
    for (unsigned long i = 0;; ++i) {
      wchar_t name[261] = {};
      if (document.RegEnumKeyW(i, name, 261) != win::ERROR_SUCCESS || !name[0]) break;
      CNodestore key;
      if (document.RegOpenKeyW(name, key) != win::ERROR_SUCCESS) break;
      std::map<std::wstring, std::string> values;
      ReadKey(key, L"", values);
      key.RegCloseKey();
      // "1:" (REG_SZ), the type letter, the text and its terminator.
      const std::wstring text = win::Utf16LEToWide(values[L"UserSetServerName"].substr(2));
      servers[text.substr(1, text.find(L'\0') - 1)] = std::move(values);
    }
    document.RegCloseXML();
    return servers;
  }

  std::unique_ptr<CRavensightTreeDlg> tree;
  CImportExportDlg* pane = nullptr;
  TempDir folder{"rvimport"};
};

TEST_F(ImportExportTest, PaneTraitsAndListOfServers) {
  NewServer(L"Bravo");
  NewServer(L"Alpha", kValidGuid);
  NewServer(L"Alpha", kNullPortGuid);
  MakeTree();
  EXPECT_EQ(*pane->GetName(), L"Import/Export");
  EXPECT_EQ(pane->GetButtonMode(), 1);
  EXPECT_FALSE(pane->IsResizable());
  EXPECT_THROW(pane->SetTitle(L"x"), std::invalid_argument);
  EXPECT_TRUE(pane->findChild<QRadioButton*>("ctl1139")->isChecked());
  // Sorted by name; two rows of one name are told apart by their servers.
  EXPECT_EQ(Rows(), QStringList({"Alpha", "Alpha", "Bravo"}));
  EXPECT_NE(pane->RowServer(0)->handle, pane->RowServer(1)->handle);
  // The Settings tab lists the pane.
  bool listed = false;
  for (int i = 0; i < tree->SettingsTree()->topLevelItemCount(); ++i)
    listed = listed || tree->SettingsTree()->topLevelItem(i)->text(0) == "Import/Export";
  EXPECT_TRUE(listed);
}

TEST_F(ImportExportTest, RoundTripGivesTheServersBackWithNewHandles) {
  struct Case {
    bool full;
    const char* file;
  };
  for (const Case& c : {Case{true, "full.xml"}, Case{false, "simple"}}) {
    SCOPED_TRACE(c.file);
    auto alpha = FullServer(L"Alpha", true);
    auto bravo = FullServer(L"Bravo!", false);
    const Stored before[] = {Read(Settings(*alpha)), Read(Settings(*bravo))};
    const std::set<std::string> oldHandles = {alpha->handle.toCharString(), bravo->handle.toCharString()};
    MakeTree();
    ASSERT_EQ(TreeServers(), QStringList({"Alpha", "Bravo!"}));

    SelectRows({"Alpha", "Bravo!"});
    ExportTo(File(c.file), c.full);
    // The save dialog's default extension.
    const std::string written = c.full ? File(c.file) : File(c.file) + ".xml";
    ASSERT_TRUE(std::filesystem::exists(written));
    {
      // Passwords travel coded (full) or not at all (simple), never in clear.
      std::ifstream in(written);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(text.find("s3cret"), std::string::npos);
      EXPECT_NE(text.find("Bravo!"), std::string::npos);
    }

    DeleteFromTree("Alpha");
    DeleteFromTree("Bravo!");
    alpha.reset();
    bravo.reset();
    ASSERT_TRUE(Servers().empty());
    Refill();
    EXPECT_TRUE(Rows().isEmpty());

    // The full file carries values that start programs: the user takes them.
    prompter->Clear();
    if (c.full) prompter->AnswerBox(win::IDYES);
    ImportFrom(written);
    EXPECT_EQ(prompter->Questions().size(), c.full ? 2u : 1u);  // the chooser, then the question

    EXPECT_EQ(Rows(), QStringList({"Alpha", "Bravo!"}));
    EXPECT_EQ(TreeServers(), QStringList({"Alpha", "Bravo!"}));
    auto servers = Servers();
    ASSERT_EQ(servers.size(), 2u);
    for (int i = 0; i < 2; ++i) {
      const Stored& was = before[i];
      ASSERT_EQ(servers[was.name].size(), 1u);
      const MonitoredServerInfo& now = servers[was.name][0];
      EXPECT_EQ(oldHandles.count(now.handle.toCharString()), 0u) << "a handle of the file was reused";
      const Stored is = Read(Settings(now));
      EXPECT_EQ(is.address, was.address);
      EXPECT_EQ(is.port, was.port);
      EXPECT_EQ(is.plugin, was.plugin);
      EXPECT_NE(now.plugin, nullptr);
      // A full export carries the rest; a simple one only what names the server.
      EXPECT_EQ(is.monitoring, c.full && was.monitoring);
      EXPECT_EQ(is.password, c.full ? was.password : L"");
      EXPECT_EQ(is.joinApp, c.full ? was.joinApp : L"");
      // The tree shows the server with its panes below it, those of its plug-in too.
      QTreeWidgetItem* node = TreeNode(QString::fromStdWString(was.name));
      ASSERT_NE(node, nullptr);
      ASSERT_GT(node->childCount(), 0);
      EXPECT_EQ(node->child(node->childCount() - 1)->text(0), "Web Settings");  // the last host pane
    }
    EXPECT_EQ(std::count(main.childrenAdded.begin(), main.childrenAdded.end(), nullptr), 0);
    EXPECT_EQ(main.childrenAdded.size(), 2u);
    main.childrenAdded.clear();
    if (c.full) {
      EXPECT_EQ(env.pool.size(), 6u) << "the monitored server holds a tray-icon id again";
    }

    // Importing the same file again adds the servers a second time.
    prompter->Clear();
    if (c.full) prompter->AnswerBox(win::IDYES);
    ImportFrom(written);
    servers = Servers();
    EXPECT_EQ(servers[L"Alpha"].size(), 2u);
    EXPECT_EQ(servers[L"Bravo!"].size(), 2u);
    EXPECT_EQ(Rows().size(), 4);
    EXPECT_EQ(TreeServers().size(), 4);
    main.childrenAdded.clear();

    // Clean up for the next case.
    for (const QString& name : TreeServers()) DeleteFromTree(name);
    tree.reset();
  }
}

TEST_F(ImportExportTest, ValuesThatStartProgramsAreImportedOnlyWhenTheUserSaysYes) {
  FullServer(L"Alpha", false);
  FullServer(L"Bravo", false);
  // Beside them, a server with its switches on and nothing to decline.
  {
    auto charlie = NewServer(L"Charlie", kValidGuid);
    RVSettings* s = Settings(*charlie);
    s->WriteLock();
    s->SetSoundUse(true);
    s->SetWebEnable(true);
    s->SetWebLocalEnable(true);
    s->SetWebFTPEnable(true);
    s->SetWebFTPPassword(L"kept");
    s->SetWebFTPPort(2121);
    s->WriteUnlock();
    s->Save();
  }
  MakeTree();
  SelectRows({"Alpha", "Bravo", "Charlie"});
  ExportTo(File("full.xml"), true);

  for (int answer : {win::IDNO, win::IDYES}) {
    SCOPED_TRACE(answer);
    prompter->Clear();
    prompter->AnswerBox(answer);
    ImportFrom(File("full.xml"));
    // One question for the file, whatever the number of servers in it.
    std::vector<win::ScriptedPrompter::Asked> boxes;
    for (const auto& q : prompter->Questions())
      if (q.kind == win::ScriptedPrompter::Asked::Box) boxes.push_back(q);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(L"Import them too?"), std::wstring::npos);
    EXPECT_EQ(boxes[0].type & win::MB_TYPEMASK, win::MB_YESNO);

    const bool taken = answer == win::IDYES;
    for (const wchar_t* name : {L"Alpha", L"Bravo"}) {
      auto servers = Servers();
      const MonitoredServerInfo& imported = servers[name].back();
      const Stored is = Read(Settings(imported));
      EXPECT_EQ(is.joinApp.empty(), !taken) << is.joinApp;
      EXPECT_EQ(is.webTemplate.empty(), !taken);
      EXPECT_EQ(is.sound.empty(), !taken);
      // Without their folders, host and files the switches come off: no
      // web output to raise an error at every refresh, no sound to miss.
      EXPECT_EQ(is.web, taken);
      EXPECT_EQ(is.webLocal, taken);
      EXPECT_EQ(is.webFtp, taken);
      EXPECT_EQ(is.soundUse, taken);
      env.log.clear();
      int hint = -1;
      ASSERT_EQ(Manager()->OnPingDone(imported.handle, &hint), RV_OK);
      EXPECT_EQ(std::count(env.log.begin(), env.log.end(), "web"), taken ? 1 : 0);
      // What belongs to a value left out goes with it: the FTP password with
      // the login, the port with the host (the default port again).
      EXPECT_EQ(is.login, taken ? L"uploader" : L"");
      EXPECT_EQ(is.password, taken ? L"s3cret " + std::wstring(name) : L"");
      EXPECT_EQ(is.ftpPort, taken ? 2121u : 21u);
      // The rest comes either way.
      EXPECT_EQ(is.address, L"10.0.0." + std::to_wstring(std::wcslen(name)));
      EXPECT_EQ(is.plugin, RVHandle(kValidGuid));
    }
    // Nothing of its own was declined: it comes as it was.
    const Stored charlie = Read(Settings(Servers()[L"Charlie"].back()));
    EXPECT_TRUE(charlie.soundUse);
    EXPECT_TRUE(charlie.web);
    EXPECT_TRUE(charlie.webLocal);
    EXPECT_TRUE(charlie.webFtp);
    EXPECT_EQ(charlie.password, L"kept");
    EXPECT_EQ(charlie.ftpPort, 2121u);
  }

  // A simple file has none of them: no question.
  SelectRows({"Alpha"});
  ExportTo(File("simple.xml"), false);
  prompter->Clear();
  ImportFrom(File("simple.xml"));
  EXPECT_EQ(prompter->Questions().size(), 1u);  // the chooser only
}

// Declining the question removes the declined values and turns off only the
// switches that need one of them: each server below carries one kind, with
// every switch on. The question's default answer (Enter) is No: nothing is
// scripted here, so the prompter gives the default button.
TEST_F(ImportExportTest, DecliningTurnsOffOnlyTheSwitchesWhoseValuesWereRemoved) {
  struct Row {
    const wchar_t* name;
    void (*carry)(RVSettings* s);
    bool web, webLocal, webFtp, soundUse;  // after the import, declined
  } rows[] = {
      {L"JoinOnly", [](RVSettings* s) { s->SetJoinApp(L"/usr/games/join"); }, true, true, true, true},
      {L"Sound", [](RVSettings* s) { s->SetSoundPlayerJoin(L"/usr/share/sounds/in.wav"); }, true, true, true, false},
      {L"Template", [](RVSettings* s) { s->SetWebTemplateLoc(L"/srv/templates"); }, false, true, true, true},
      {L"Folder", [](RVSettings* s) { s->SetWebFinalLoc(L"/srv/www"); }, true, false, true, true},
      {L"FtpHost", [](RVSettings* s) { s->SetWebFTPAddress(L"ftp.example.invalid"); }, true, true, false, true},
      // Neither output left: web output would only raise an error.
      {L"FolderAndHost",
       [](RVSettings* s) {
         s->SetWebFinalLoc(L"/srv/www");
         s->SetWebFTPAddress(L"ftp.example.invalid");
       },
       false, false, false, true},
  };
  QStringList names;
  for (const Row& row : rows) {
    auto info = NewServer(row.name, kValidGuid);
    RVSettings* s = Settings(*info);
    s->WriteLock();
    row.carry(s);
    s->SetWebEnable(true);
    s->SetWebLocalEnable(true);
    s->SetWebFTPEnable(true);
    s->SetSoundUse(true);
    s->WriteUnlock();
    s->Save();
    names << QString::fromWCharArray(row.name);
  }
  MakeTree();
  SelectRows(names);
  ExportTo(File("rows.xml"), true);
  prompter->Clear();
  ImportFrom(File("rows.xml"));
  std::vector<win::ScriptedPrompter::Asked> boxes;
  for (const auto& q : prompter->Questions())
    if (q.kind == win::ScriptedPrompter::Asked::Box) boxes.push_back(q);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].type & win::MB_DEFMASK, win::MB_DEFBUTTON2);
  EXPECT_EQ(win::ScriptedPrompter::DefaultButton(boxes[0].type), win::IDNO);
  for (const Row& row : rows) {
    SCOPED_TRACE(win::WideToUtf8(row.name));
    auto servers = Servers();
    ASSERT_EQ(servers[row.name].size(), 2u);
    const Stored is = Read(Settings(servers[row.name].back()));
    EXPECT_EQ(is.joinApp, L"");  // declined
    EXPECT_EQ(is.web, row.web);
    EXPECT_EQ(is.webLocal, row.webLocal);
    EXPECT_EQ(is.webFtp, row.webFtp);
    EXPECT_EQ(is.soundUse, row.soundUse);
  }
}

// The program's settings store pointed at a new, empty file for the object's
// life, as a user's fresh install has; no registry handle may be open across.
class FreshStore {
 public:
  explicit FreshStore(std::string previous) : m_previous(std::move(previous)) {
    setenv("RAVENSIGHT_REGISTRY", (m_folder.Path() / "registry.db").c_str(), 1);
    win::RegCloseStore();
  }
  ~FreshStore() {
    win::RegCloseStore();
    setenv("RAVENSIGHT_REGISTRY", m_previous.c_str(), 1);
  }
  FreshStore(const FreshStore&) = delete;
  FreshStore& operator=(const FreshStore&) = delete;

 private:
  std::string m_previous;
  TempDir m_folder{"rvfresh"};
};

// A full export holds nothing that starts a program or writes a file when
// no server has such a value: no question, and every value comes into a
// fresh store as it was, each alert, web and join switch on or off. The file
// exported again from there is the same.
TEST_F(ImportExportTest, AFileWithNothingToDeclineComesIntoAFreshStoreAsItWasExported) {
  using Set = void (*)(RVSettings*, bool);
  struct Switch {
    const wchar_t* name;
    Set set;
  } switches[] = {
      {L"Use Sounds", [](RVSettings* s, bool on) { s->SetSoundUse(on); }},
      {L"Use Email", [](RVSettings* s, bool on) { s->SetEmailUse(on); }},
      {L"Web", [](RVSettings* s, bool on) { s->SetWebEnable(on); }},
      {L"Web Local", [](RVSettings* s, bool on) { s->SetWebLocalEnable(on); }},
      {L"Web FTP", [](RVSettings* s, bool on) { s->SetWebFTPEnable(on); }},
      {L"Web FTP Debug", [](RVSettings* s, bool on) { s->SetWebFTPDebugEnable(on); }},
      {L"Minimize On Join", [](RVSettings* s, bool on) { s->SetMinimizeOnJoin(on); }},
      {L"Join Option", [](RVSettings* s, bool on) { s->SetJoinParamValue(502, on ? L"TRUE" : L"FALSE"); }},
      // Every switch at once, with values that start nothing: a coded
      // password, buddies, the plug-in's join values.
      {L"All",
       [](RVSettings* s, bool on) {
         for (auto set : {&RVSettings::SetSoundUse, &RVSettings::SetEmailUse, &RVSettings::SetWebEnable,
                          &RVSettings::SetWebLocalEnable, &RVSettings::SetWebFTPEnable,
                          &RVSettings::SetWebFTPDebugEnable, &RVSettings::SetMinimizeOnJoin,
                          &RVSettings::SetBuddiesCheckEnabled})
           (s->*set)(on);
         s->SetJoinParamValue(502, on ? L"TRUE" : L"FALSE");
         s->SetJoinParamValue(1, L"Ann");
         s->SetJoinParamValue(2, L"pw2");
         s->SetWebFTPPassword(L"s3cret");
         s->SetWebFTPPort(2121);
         s->SetEmailNumFailuresBeforeSend(3);
         s->AddBuddy(L"Bob");
       }},
  };
  int made = 0;
  for (const Switch& sw : switches)
    for (bool on : {true, false}) {
      auto info = NewServer(std::wstring(sw.name) + (on ? L" on" : L" off"), kValidGuid);
      RVSettings* s = Settings(*info);
      s->WriteLock();
      ASSERT_EQ(s->AddJoinParamWithDefault(1, L"Name", L"", L"", false, JOIN_PARAM_TYPE_TEXT), RV_OK);
      ASSERT_EQ(s->AddJoinParamWithDefault(2, L"Password", L"", L"", false, JOIN_PARAM_TYPE_PASSWORD), RV_OK);
      ASSERT_EQ(s->AddJoinParamWithDefault(502, L"Option", L"", L"FALSE", false, JOIN_PARAM_TYPE_BOOLEAN), RV_OK);
      sw.set(s, on);
      s->WriteUnlock();
      ASSERT_EQ(s->Save(), RV_OK);
      ++made;
    }
  MakeTree();
  List()->selectAll();
  ExportTo(File("first.xml"), true);
  const DocumentValues exported = ReadDocument(File("first.xml"));
  ASSERT_EQ(exported.size(), static_cast<std::size_t>(made));
  {
    // The file holds the switches, the subkeys and the coded values.
    const auto& all = exported.at(L"All on");
    const auto below = [&all](const wchar_t* key) {
      return std::any_of(all.begin(), all.end(), [key](const auto& v) { return v.first.starts_with(key); });
    };
    EXPECT_TRUE(below(L"JoinParams\\"));
    EXPECT_TRUE(below(L"Buddies\\"));
    EXPECT_EQ(all.at(L"SoundUse"), "4:" + std::string("\1\0\0\0", 4));
    EXPECT_EQ(exported.at(L"Use Sounds off").at(L"SoundUse"), "4:" + std::string(4, '\0'));
  }
  for (const QString& name : TreeServers()) DeleteFromTree(name);
  tree.reset();

  FreshStore fresh(registry.file());
  ASSERT_NE(win::RegStoreFile(), win::Utf8ToWide(registry.file()));
  MakeTree();
  prompter->Clear();
  ImportFrom(File("first.xml"));
  EXPECT_EQ(prompter->Questions().size(), 1u) << "the chooser, and no question";
  EXPECT_EQ(Errors().find(CImportExportDlg::kErrorTitle), std::wstring::npos) << win::WideToUtf8(Errors());
  ASSERT_EQ(List()->count(), made);
  List()->selectAll();
  ExportTo(File("again.xml"), true);
  const DocumentValues again = ReadDocument(File("again.xml"));

  EXPECT_EQ(again.size(), exported.size());
  for (const auto& [server, values] : exported) {
    const auto found = again.find(server);
    ASSERT_NE(found, again.end()) << win::WideToUtf8(server);
    for (const auto& [name, data] : values) {
      const auto now = found->second.find(name);
      EXPECT_TRUE(now != found->second.end() && now->second == data)
          << win::WideToUtf8(server) << ": " << win::WideToUtf8(name)
          << (now == found->second.end() ? " is missing" : " changed");
    }
    EXPECT_EQ(found->second.size(), values.size()) << win::WideToUtf8(server);
  }
  // Read by the engine too, as the Alerts pane shows it.
  auto servers = Servers();
  EXPECT_TRUE(Read(Settings(servers[L"Use Sounds on"].at(0))).soundUse);
  EXPECT_FALSE(Read(Settings(servers[L"Use Sounds off"].at(0))).soundUse);
  for (const QString& name : TreeServers()) DeleteFromTree(name);
  tree.reset();
}

TEST_F(ImportExportTest, HostileAndBrokenFilesImportNothingAndSaySo) {
  NewServer(L"Mine", kValidGuid);
  MakeTree();
  const std::string server =
      "<value name=\"ServerAddress\" type=\"1\" data=\"R1.2.3.4\"/>"
      "<value name=\"ServerPort\" type=\"4\" data=\"27960\"/>"
      "<value name=\"UserSetServerName\" type=\"1\" data=\"RImported\"/>"
      "<value name=\"PluginHandle\" type=\"1\" data=\"R0\"/>";
  struct Case {
    const char* what;
    std::string xml;
    int imported;  // servers that stay (those before the bad one)
    const wchar_t* says = L"";
  } cases[] = {
      {"server key named ..", "<nodestore layout=\"2\"><key name=\"..\">" + server + "</key></nodestore>", 0},
      {"server key with a backslash",
       "<nodestore layout=\"2\"><key name=\"ok\">" + server + "</key><key name=\"a\\b\">" + server +
           "</key></nodestore>",
       0},
      {"subkey named .",
       "<nodestore layout=\"2\"><key name=\"first\">" + server + "</key><key name=\"second\">" + server +
           "<key name=\".\"/></key></nodestore>",
       1},
      {"server that cannot load (no address)",
       "<nodestore layout=\"2\"><key name=\"first\">" + server +
           "</key><key name=\"second\"><value name=\"ServerPort\" type=\"4\" data=\"1\"/></key></nodestore>",
       1},
      {"not a file of servers", "<html><body>hello</body></html>", 0},
      {"server key without a name",
       "<nodestore layout=\"2\"><key name=\"first\">" + server + "</key><key name=\"\">" + server +
           "</key><key name=\"third\">" + server + "</key></nodestore>",
       0},
      {"value far too long",
       "<nodestore layout=\"2\"><key name=\"first\">" + server + "</key><key name=\"second\">" + server +
           "<value name=\"ServerType\" type=\"1\" data=\"R" + std::string(200000, 'x') + "\"/></key></nodestore>",
       1},
      // 61,440 characters: under 64 K characters, but 120 KB as stored.
      {"text of 60 K characters",
       "<nodestore layout=\"2\"><key name=\"first\">" + server + "</key><key name=\"second\">" + server +
           "<value name=\"ServerType\" type=\"1\" data=\"R" + std::string(61440, 'x') + "\"/></key></nodestore>",
       1, L"holds a value longer than 32768 characters or 64 KB of data"},
      {"value name far too long",
       "<nodestore layout=\"2\"><key name=\"first\">" + server + "</key><key name=\"second\">" + server +
           "<value name=\"" + std::string(20000, 'n') + "\" type=\"4\" data=\"1\"/></key></nodestore>",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RVError::Shutdown();
    Write("bad.xml", c.xml);
    QFRegTool servers;
    ASSERT_EQ(servers.OpenKey(L"Servers"), 0);
    std::set<std::wstring> keysBefore;
    std::wstring key;
    while (servers.NextKey(key, 0) == 0) keysBefore.insert(key);
    const std::size_t before = Servers()[L"Imported"].size();

    ImportFrom(File("bad.xml"));
    EXPECT_EQ(Servers()[L"Imported"].size(), before + c.imported);
    EXPECT_NE(Errors().find(CImportExportDlg::kErrorTitle), std::wstring::npos) << "the failure is told";
    EXPECT_NE(Errors().find(c.says), std::wstring::npos) << win::WideToUtf8(Errors());
    // Every key in the store belongs to a loaded server: nothing half-imported
    // comes back at the next start.
    std::set<std::wstring> keysAfter;
    while (servers.NextKey(key, 0) == 0) keysAfter.insert(key);
    EXPECT_EQ(keysAfter.size(), keysBefore.size() + c.imported);
    EXPECT_EQ(keysAfter.count(L".."), 0u);
    servers.CloseKey();
  }
  EXPECT_EQ(Servers()[L"Mine"].size(), 1u);
}

TEST_F(ImportExportTest, ExportWritesOnlyWhatItCanAndNeverMakesAKey) {
  auto alpha = NewServer(L"Alpha", kValidGuid);
  auto bravo = NewServer(L"Bravo", kValidGuid);
  MakeTree();

  // Nothing selected: the user is told so at once, and no file name is
  // asked for, for a file that would not be written.
  for (bool full : {false, true}) {
    List()->clearSelection();
    prompter->Clear();
    prompter->AnswerBox(win::IDOK);
    ExportTo(File("none.xml"), full);
    ASSERT_EQ(prompter->Questions().size(), 1u);
    const auto told = prompter->Questions()[0];
    EXPECT_EQ(told.kind, win::ScriptedPrompter::Asked::Box);
    EXPECT_NE(told.text.find(L"No server is selected"), std::wstring::npos) << win::WideToUtf8(told.text);
    EXPECT_EQ(told.type & win::MB_TYPEMASK, win::MB_OK);
    EXPECT_FALSE(std::filesystem::exists(File("none.xml")));
  }
  prompter->Clear();

  // A server key without its address: a simple export leaves that server
  // out and writes the other.
  {
    QFRegTool reg;
    ASSERT_EQ(reg.OpenKey(L"Servers\\" + HandleText(alpha->handle)), 0);
    ASSERT_EQ(reg.DeleteKey(L"ServerAddress"), 1);
  }
  SelectRows({"Alpha", "Bravo"});
  ExportTo(File("partial.xml"), false);
  tree.reset();
  Manager()->DeleteServer(bravo->handle, &bravo->index);
  MakeTree();
  ImportFrom(File("partial.xml"));
  EXPECT_EQ(Servers()[L"Bravo"].size(), 1u);
  EXPECT_EQ(Servers()[L"Alpha"].size(), 1u);  // the old one only

  // A row whose server key is gone (deleted meanwhile): the export stops,
  // writes no file and does not make the key again.
  {
    QFRegTool reg;
    ASSERT_EQ(reg.OpenKey(L"Servers"), 0);
    ASSERT_EQ(reg.DeleteFolder(HandleText(alpha->handle).c_str()), 1);
  }
  RVError::Shutdown();
  SelectRows({"Alpha", "Bravo"});
  ExportTo(File("gone.xml"), true);
  EXPECT_FALSE(std::filesystem::exists(File("gone.xml")));
  EXPECT_FALSE(KeyExists(HandleText(alpha->handle)));
  EXPECT_NE(Errors().find(L"could not be exported"), std::wstring::npos);
}

// Numbers a setter refuses, as a file or an old store may hold them, come in
// as the default: a refresh rate of 0 or 4294967295 would query without a
// pause, a port of 4294967295 would show as -1.
TEST_F(ImportExportTest, ImportedNumbersOutsideTheirRangeTakeTheDefault) {
  MakeTree();
  const auto number = [](const char* name, const char* value) {
    return std::string("<value name=\"") + name + "\" type=\"4\" data=\"" + value + "\"/>";
  };
  const auto server = [&](const char* name, const std::string& values) {
    return std::string("<key name=\"") + name + "\"><value name=\"ServerAddress\" type=\"1\" data=\"R1.2.3.4\"/>" +
           "<value name=\"UserSetServerName\" type=\"1\" data=\"R" + name + "\"/>" +
           "<value name=\"PluginHandle\" type=\"1\" data=\"R0\"/>" + values + "</key>";
  };
  Write("numbers.xml",
        "<nodestore layout=\"2\">" +
            server("Low", number("ServerPort", "70000") + number("RefreshRate", "0") + number("Timeout", "0") +
                              number("StartHour", "0") + number("StopMinute", "60") +
                              number("WebFTPPort", "65536") + number("EmailNumFailuresBeforeSend", "4294967291") +
                              number("IconDisplayAboveNum", "9999") + number("IconDisplayBelowNum", "0")) +
            server("Wrapped", number("ServerPort", "4294967295") + number("RefreshRate", "4294967295") +
                                  number("Timeout", "4294967295") + number("StopHour", "13") +
                                  number("WebFTPPort", "4294901760") +
                                  number("EmailNumFailuresBeforeSend", "4294967295") +
                                  number("IconDisplayAboveNum", "4294967295")) +
            server("Edges", number("ServerPort", "65535") + number("RefreshRate", "10") + number("Timeout", "3600") +
                                number("WebFTPPort", "4294967295") + number("IconDisplayBelowNum", "9999")) +
            "</nodestore>");
  ImportFrom(File("numbers.xml"));

  struct Numbers {
    int port, refresh, timeout, startHour, stopHour, stopMinute, failures, above, below;
    unsigned ftpPort;
    bool operator==(const Numbers&) const = default;
  };
  const auto read = [&](const wchar_t* name) {
    auto servers = Servers();
    EXPECT_EQ(servers[name].size(), 1u) << win::WideToUtf8(name);
    RVSettings* s = Settings(servers[name].front());
    s->ReadLock();
    Numbers n{s->GetServerPort(),       s->GetRefreshRate(),          s->GetTimeout(),
              s->GetStartHour(),        s->GetStopHour(),             s->GetStopMinute(),
              s->GetEmailNumFailuresBeforeSend(), s->GetIconDisplayAboveNum(),
              s->GetIconDisplayBelowNum(), s->GetWebFTPPort()};
    s->ReadUnlock();
    return n;
  };
  const Numbers defaults{11111, 120, 5, 12, 12, 0, 1, 0, 1, 21};
  EXPECT_TRUE(read(L"Low") == defaults);
  EXPECT_TRUE(read(L"Wrapped") == defaults);
  Numbers edges = defaults;
  edges.port = 65535;
  edges.refresh = 10;
  edges.timeout = 3600;
  edges.ftpPort = 65535;  // stored sign-extended
  edges.below = 9999;
  EXPECT_TRUE(read(L"Edges") == edges);
}

// An import whose commit fails (the disk filled meanwhile), or whose every
// write fails: the tree and the engine keep only what the store holds.
TEST_F(ImportExportTest, AFailedSaveLeavesNoImportedServerOnScreen) {
  FullServer(L"Alpha", false);
  FullServer(L"Bravo", false);
  MakeTree();
  SelectRows({"Alpha", "Bravo"});
  ExportTo(File("full.xml"), true);
  const QStringList before = TreeServers();
  for (bool atCommit : {true, false}) {
    SCOPED_TRACE(atCommit ? "the commit fails" : "every write fails");
    RVError::Shutdown();
    {
      std::unique_ptr<FailingRegistryCommits> late;
      std::unique_ptr<FailingRegistryWrites> early;
      if (atCommit) {
        late = std::make_unique<FailingRegistryCommits>(registry.file());
        ASSERT_TRUE(late->Ok());
      } else {
        early = std::make_unique<FailingRegistryWrites>(registry.file());
        ASSERT_TRUE(early->Ok());
      }
      prompter->AnswerBox(win::IDYES);
      ImportFrom(File("full.xml"));
    }
    EXPECT_NE(Errors().find(atCommit ? L"could not be saved" : L"could not be copied"), std::wstring::npos)
        << win::WideToUtf8(Errors());
    EXPECT_EQ(TreeServers(), before);
    EXPECT_EQ(Servers()[L"Alpha"].size(), 1u);
    EXPECT_EQ(Servers()[L"Bravo"].size(), 1u);
    QFRegTool servers;
    ASSERT_EQ(servers.OpenKey(L"Servers"), 0);
    std::wstring key;
    int keys = 0;
    while (servers.NextKey(key, 0) == 0) ++keys;
    EXPECT_EQ(keys, 2);
  }
  // With the store sound again the same file imports.
  prompter->AnswerBox(win::IDYES);
  ImportFrom(File("full.xml"));
  EXPECT_EQ(Servers()[L"Alpha"].size(), 2u);
  EXPECT_EQ(TreeServers().size(), before.size() + 2);
}

// Quitting (a termination signal) while a large file is imported: the
// import stops at the next server and the store keeps none of the file's
// servers, nor does the engine or the tree; a later import works.
TEST_F(ImportExportTest, QuittingDuringAnImportKeepsNoneOfItsServers) {
  FullServer(L"Alpha", false);
  MakeTree();
  constexpr int kServers = 300;
  WriteServers("many.xml", kServers, "Imported ", "10.0.0.1");
  const QStringList before = TreeServers();

  int made = 0;
  env.onNewSettings = [&made] {
    if (++made == kServers / 2) win::BeginShutdown();
  };
  ImportFrom(File("many.xml"));
  env.onNewSettings = nullptr;
  win::EndShutdown();

  EXPECT_EQ(made, kServers / 2);  // it stopped there
  EXPECT_EQ(Servers().size(), 1u);
  EXPECT_EQ(TreeServers(), before);
  win::RegCloseStore();
  QFRegTool servers;
  ASSERT_EQ(servers.OpenKey(L"Servers"), 0);
  std::wstring key;
  int keys = 0;
  while (servers.NextKey(key, 0) == 0) ++keys;
  EXPECT_EQ(keys, 1);
  servers.CloseKey();

  ImportFrom(File("many.xml"));
  EXPECT_EQ(Servers().size(), static_cast<std::size_t>(kServers + 1));
  EXPECT_EQ(TreeServers().size(), before.size() + kServers);
}

// A file of more servers marked monitored than tray ids are left: while it
// is loaded only those that will be monitored get a worker thread; the
// others are reported and stored as not monitored.
TEST_F(ImportExportTest, AFileOfManyMonitoredServersMakesWorkersOnlyForThoseMonitored) {
  MakeTree();
  constexpr int kServers = 40;
  constexpr int kOtherThreads = 10;
  const int ids = static_cast<int>(env.pool.size());
  WriteServers("many.xml", kServers, "Server ", "bad address",
               "<value name=\"Monitoring\" type=\"4\" data=\"1\"/>"
               "<value name=\"Timeout\" type=\"4\" data=\"1\"/>");

  // The servers are shown, each after its start, once all are loaded.
  const int before = ThreadCount();
  int most = 0;
  auto show = main.onAddServer;
  main.onAddServer = [&](std::shared_ptr<MonitoredServerInfo> info) {
    most = std::max(most, ThreadCount());
    return show(std::move(info));
  };
  ImportFrom(File("many.xml"));
  EXPECT_LE(most, before + ids + kOtherThreads);

  auto servers = Servers();
  int monitored = 0;
  for (const auto& [name, infos] : servers) {
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_NE(infos[0].plugin, nullptr);
    monitored += Read(Settings(infos[0])).monitoring;
  }
  EXPECT_EQ(servers.size(), static_cast<std::size_t>(kServers));
  EXPECT_EQ(monitored, ids);
  // Reported by the server manager, as at start-up.
  int limits = 0;
  for (const std::string& error : env.errors)
    limits += error.find("could not be set to monitor. There is a limit") != std::string::npos;
  EXPECT_EQ(limits, kServers - ids);
}

// A name whose bytes are not UTF-8 (a file edited by hand or damaged) keeps
// what can be read and shows where bytes were broken (U+FFFD), instead of
// losing them unseen or coming in as an empty name; a server key named so
// imports too. Valid names of every width come in as they are.
TEST_F(ImportExportTest, ImportedNamesOfBrokenUtf8ShowWhereTheyAreBroken) {
  MakeTree();
  const auto server = [](const std::string& key, const std::string& name) {
    return "<key name=\"" + key + "\"><value name=\"ServerAddress\" type=\"1\" data=\"R1.2.3.4\"/>" +
           "<value name=\"ServerPort\" type=\"4\" data=\"27960\"/>" +
           "<value name=\"UserSetServerName\" type=\"1\" data=\"R" + name + "\"/>" +
           "<value name=\"PluginHandle\" type=\"1\" data=\"R" + kValidGuid + "\"/></key>";
  };
  struct Case {
    const char* what;
    std::string key, name;
    std::wstring shown;
  } cases[] = {
      {"nothing but broken bytes", "a", "\xFF\xFE", L"\uFFFD\uFFFD"},
      {"a Latin-1 byte", "b", "Caf\xE9 Bar", L"Caf\uFFFD Bar"},
      {"a sequence cut short", "c", "x\xE2\x82y", L"x\uFFFDy"},
      {"an overlong form and a surrogate", "d", "\xC0\xAF-\xED\xA0\x80", L"\uFFFD\uFFFD-\uFFFD\uFFFD\uFFFD"},
      {"a server key of broken bytes", "\xFF\xFEkey", "Keyed", L"Keyed"},
      {"valid text of every width", "e", "Z\xC3\xBCrich \xE6\x9D\xB1 \xF0\x9F\x98\x80", L"Z\u00FCrich \u6771 \U0001F600"},
  };
  std::string xml = "<nodestore layout=\"2\">";
  for (const Case& c : cases) xml += server(c.key, c.name);
  Write("broken.xml", xml + "</nodestore>");
  ImportFrom(File("broken.xml"));
  EXPECT_EQ(Errors().find(CImportExportDlg::kErrorTitle), std::wstring::npos) << win::WideToUtf8(Errors());
  auto servers = Servers();
  EXPECT_EQ(servers.size(), std::size(cases));
  EXPECT_EQ(servers.count(L""), 0u) << "a name came in empty";
  for (const Case& c : cases) EXPECT_EQ(servers[c.shown].size(), 1u) << c.what;
  EXPECT_TRUE(Rows().contains(QString::fromStdWString(L"Caf\uFFFD Bar")));
}

// A termination while a long list is exported: the export stops at its next
// server and writes nothing, neither under the chosen name nor beside it.
TEST_F(ImportExportTest, QuittingDuringAnExportWritesNoFile) {
  MakeTree();
  constexpr int kServers = 2000;
  WriteServers("many.xml", kServers, "Server ", "10.0.0.1");
  ImportFrom(File("many.xml"));
  ASSERT_EQ(List()->count(), kServers);
  List()->selectAll();
  std::filesystem::create_directory(File("out"));
  const std::string chosen = File("out") + "/servers.xml";

  // At the export's first chance to handle events (a timer's tick reaches
  // it only then), as a termination signal's handler does.
  bool during = false;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (!BusyGuiScope::Active() || during) return;
    during = true;
    win::BeginShutdown();
  });
  tick.start(0);
  RVError::Shutdown();
  ExportTo(chosen, true);
  tick.stop();
  const bool quitting = win::IsShuttingDown();
  win::EndShutdown();
  EXPECT_TRUE(during);
  EXPECT_TRUE(quitting);
  EXPECT_TRUE(std::filesystem::is_empty(File("out"))) << "a file was left";
  // A quit is no failure to report.
  EXPECT_EQ(Errors().find(L"could not be exported"), std::wstring::npos);

  // Without a quit the same export is written whole.
  ExportTo(chosen, true);
  ASSERT_TRUE(std::filesystem::exists(chosen));
  prompter->Clear();
  prompter->AnswerBox(win::IDYES);
  ImportFrom(chosen);
  prompter->Clear();
  EXPECT_EQ(Manager()->GetCount(), 2 * kServers);
  EXPECT_EQ(Servers()[L"Server 1999"].size(), 2u);
}

}  // namespace
