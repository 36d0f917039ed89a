// The Join pane over the real engine and the fixture plug-in "Test Valid"
// (whose join only records): the parameter list with its categories and
// editors, the Join button following the required values, Apply and Reset
// through the settings store, the browse chooser, and the Join button with
// the unsaved-changes question and "Minimize on Join".
#include "ui/PaneOverEngine.h"

#include "support/ClickCheckBox.h"

#include "RVServices/CodingPairs.h"
#include "RVServices/QFRegTool.h"
#include "join/CJoinDlg.h"
#include "join/CPropertyListCtrl.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

namespace {

using Kind = CPropertyListCtrl::Kind;

// One declared join parameter as it is handed to AddJoinParamWithDefault: value is the default
// text, and a boolean default of "TRUE" shows checked while an empty one shows unchecked (see 501
// and 502 below).
struct Param {
  int id;
  const wchar_t* name;
  const wchar_t* value;
  bool required;
  RVJoinParamType type;
};

// Each test first calls Declare on the server made in SetUp and then Show(); after that, rows,
// editors and stored values are reached by parameter id through the helpers below.
class JoinPaneTest : public PaneOverEngineTest<CJoinDlg> {
 protected:
  void SetUp() override {
    PaneOverEngineTest::SetUp();
    // Every test starts from a fresh server of the fixture plug-in, so Declare and Stored act on
    // the server that Show() puts in the pane.
    server = NewServer(L"Join Me", kValidGuid);
  }
  // Declares parameters as a plug-in does and gives the built-in ones values.
  void Declare(const std::vector<Param>& params, const std::wstring& app, const std::wstring& custom = L"") {
    // Each parameter's help text is its name plus " help", which is what Description() later
    // shows, for example "Console help" for id 501.
    RVSettings* s = Settings(*server);
    s->WriteLock();
    for (const Param& p : params)
      ASSERT_EQ(s->AddJoinParamWithDefault(p.id, p.name, std::wstring(p.name) + L" help", p.value, p.required, p.type),
                RV_OK);
    // The application and the custom parameters are not declared like the others; the list shows
    // them as the rows with ids -1 and -2.
    s->SetJoinApp(app);
    s->SetJoinCustomParams(custom);
    s->WriteUnlock();
  }
  CPropertyListCtrl* List() { return pane->PropertyList(); }
  QPushButton* JoinButton() { return pane->findChild<QPushButton*>("ctl1049"); }
  QCheckBox* MinimizeBox() { return pane->findChild<QCheckBox*>("ctl1133"); }
  QString Description() { return pane->findChild<QTextEdit*>("ctl1050")->toPlainText(); }
  // Category rows are skipped because they also carry item data 0. On a miss it records a failure
  // and returns -1, so later calls get a null editor instead of the test stopping.
  int RowOf(int id) {
    for (int row = 0; row < List()->GetRowCount(); ++row)
      if (List()->GetKind(row) != Kind::Category && List()->GetItemData(row) == id) return row;
    ADD_FAILURE() << "no row for " << id;
    return -1;
  }
  // qobject_cast yields null when the row's editor is not that widget type, for example CheckOf on
  // a text row.
  QLineEdit* EditOf(int id) { return qobject_cast<QLineEdit*>(List()->Editor(RowOf(id))); }
  QCheckBox* CheckOf(int id) { return qobject_cast<QCheckBox*>(List()->Editor(RowOf(id))); }
  // Types as the user does, replacing what the field held.
  void Type(int id, const QString& text) {
    // Real key events are used so the pane sees a user edit and updates the Join button and the
    // Apply and Reset states; select-all plus Backspace empties the field first, and no keys are
    // sent for an empty text.
    QLineEdit* edit = EditOf(id);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    if (!text.isEmpty()) QTest::keyClicks(edit, text);
  }
  // The result of GetJoinParamValue is ignored, so an id with no stored value reads as an empty
  // string.
  std::wstring Stored(int id) {
    RVSettings* s = Settings(*server);
    s->ReadLock();
    std::wstring value;
    s->GetJoinParamValue(id, value);
    s->ReadUnlock();
    return value;
  }
  bool StoredMinimize() {
    RVSettings* s = Settings(*server);
    s->ReadLock();
    const bool on = s->GetMinimizeOnJoin();
    s->ReadUnlock();
    return on;
  }
  // These are the lines the fixture plug-in recorded for its join calls, one per join.
  std::vector<std::string> Joins() { return PluginRecorder::Get().LinesOf("RVTestValid.rvplugin", "join"); }
};

// Covers the text, password and boolean types. Player Name is required and empty, so Join starts
// disabled until it gets a value.
const std::vector<Param> kGameParams = {
    {1, L"Player Name", L"", true, JOIN_PARAM_TYPE_TEXT},
    {2, L"Password", L"s3cret", false, JOIN_PARAM_TYPE_PASSWORD},
    {501, L"Console", L"TRUE", false, JOIN_PARAM_TYPE_BOOLEAN},
    {502, L"Mods", L"", false, JOIN_PARAM_TYPE_BOOLEAN},
    {9000, L"Server Tag", L"red", false, JOIN_PARAM_TYPE_TEXT},
};

TEST_F(JoinPaneTest, ListsRequiredThenOptionalWithAnEditorPerKindAndCustomLast) {
  Declare(kGameParams, L"/usr/games/client", L"+set fov 90");
  Show();
  EXPECT_EQ(pane->GetButtonMode(), 3);
  EXPECT_EQ(pane->GetOwnerKind(), RV_PANEOWNER_SERVERLIST);
  EXPECT_EQ(*pane->GetName(), L"Join");
  // The Join pane refuses a new title, unlike panes whose SetTitle renames them.
  EXPECT_THROW(pane->SetTitle(L"x"), std::invalid_argument);

  struct Row {
    QString name;
    Kind kind;
    int id;
    QVariant value;
  };
  // Order: the Required category, the Application (-1), required parameters, the Optional
  // category, optional parameters, and Custom Params (-2) last. Categories carry id 0 and no
  // value; booleans come back as bool values made from their "TRUE" or "" text.
  const std::vector<Row> expected = {
      {"Required", Kind::Category, 0, {}},
      {"Application", Kind::FileName, -1, QString("/usr/games/client")},
      {"Player Name", Kind::Edit, 1, QString("")},
      {"Optional", Kind::Category, 0, {}},
      {"Password", Kind::MaskedEdit, 2, QString("s3cret")},
      {"Console", Kind::Check, 501, true},
      {"Mods", Kind::Check, 502, false},
      {"Server Tag", Kind::Edit, 9000, QString("red")},
      {"Custom Params", Kind::Edit, -2, QString("+set fov 90")},
  };
  ASSERT_EQ(List()->GetRowCount(), static_cast<int>(expected.size()));
  for (int row = 0; row < List()->GetRowCount(); ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(List()->GetName(row), expected[row].name);
    EXPECT_EQ(List()->GetKind(row), expected[row].kind);
    EXPECT_EQ(List()->GetItemData(row), expected[row].id);
    EXPECT_EQ(List()->GetItemValue(row), expected[row].value);
    // Only the FileName row, the Application, has a browse button.
    EXPECT_EQ(List()->BrowseButton(row) != nullptr, expected[row].kind == Kind::FileName);
  }
  EXPECT_EQ(EditOf(2)->echoMode(), QLineEdit::Password);
  // The Application row is selected and described; the player name is missing.
  EXPECT_EQ(List()->GetCurSel(), 1);
  EXPECT_EQ(Description(), "Select the application to use to connect.");
  // Join is off because the required Player Name is empty; Apply is off because nothing has been
  // edited yet.
  EXPECT_FALSE(JoinButton()->isEnabled());
  EXPECT_FALSE(main.applyEnabled);

  // Another row's description follows the selection; a category has none.
  List()->SetCurSel(RowOf(501));
  EXPECT_EQ(Description(), "Console help");
  List()->SetCurSel(0);
  // Row 0 is the Required category, which has no description.
  EXPECT_EQ(Description(), "");
}

TEST_F(JoinPaneTest, JoinFollowsTheRequiredValuesAsTheUserTypes) {
  Declare(kGameParams, L"/usr/games/client");
  Show();
  EXPECT_FALSE(JoinButton()->isEnabled());
  // Ann fills the only missing required value, so Join turns on and the pane reports itself dirty.
  Type(1, "Ann");
  EXPECT_TRUE(JoinButton()->isEnabled());
  EXPECT_TRUE(main.applyEnabled);
  EXPECT_TRUE(main.resetEnabled);
  // Working in a row selects it.
  EXPECT_EQ(List()->GetCurSel(), RowOf(1));
  EXPECT_EQ(Description(), "Player Name help");

  // The Application is required too: emptying it turns Join off.
  Type(-1, "");
  EXPECT_FALSE(JoinButton()->isEnabled());
  Type(-1, "/opt/client");
  EXPECT_TRUE(JoinButton()->isEnabled());
  Type(1, "");
  EXPECT_FALSE(JoinButton()->isEnabled());
  // Optional values never hold the button back.
  Type(1, "Ann");
  // Emptying the optional Server Tag leaves Join on.
  Type(9000, "");
  EXPECT_TRUE(JoinButton()->isEnabled());

  // Only the application is required when the plug-in declares nothing.
  auto bare = NewServer(L"Bare", kValidGuid);
  server = bare;
  Show();
  // The list is built again for the new server; with nothing declared only the two built-in rows
  // and their categories remain.
  EXPECT_EQ(List()->GetRowCount(), 4);  // Required, Application, Optional, Custom Params
  EXPECT_FALSE(JoinButton()->isEnabled());
  Type(-1, "/opt/client");
  EXPECT_TRUE(JoinButton()->isEnabled());
}

TEST_F(JoinPaneTest, ApplyStoresTextsAndBooleansAndResetShowsTheStoredValues) {
  Declare(kGameParams, L"/usr/games/client");
  Show();
  EXPECT_FALSE(MinimizeBox()->isChecked());
  // The quotes and the ampersand check that the text is stored exactly as typed.
  Type(1, "Ann & \"Bob\"");
  Type(2, "pw2");
  ClickCheckBox(CheckOf(501));
  ClickCheckBox(CheckOf(502));
  ClickCheckBox(MinimizeBox());
  EXPECT_TRUE(main.applyEnabled);

  Send(RVPN_APPLY);
  EXPECT_FALSE(main.applyEnabled);
  EXPECT_FALSE(main.resetEnabled);
  EXPECT_EQ(Stored(1), L"Ann & \"Bob\"");
  EXPECT_EQ(Stored(2), L"pw2");
  // Booleans are stored as "TRUE" or "FALSE" text: 501 started TRUE and one click turned it off;
  // 502 went the other way.
  EXPECT_EQ(Stored(501), L"FALSE");
  EXPECT_EQ(Stored(502), L"TRUE");
  EXPECT_EQ(Stored(-1), L"/usr/games/client");
  EXPECT_TRUE(StoredMinimize());
  // Saved: the texts as they are, the password coded.
  {
    // The key is Servers\<server handle>\JoinParams\<plugin guid>. The strings are widened one
    // char per character, which holds for the ASCII handle and guid text.
    QFRegTool reg;
    const std::string serverText = server->handle.toCharString();
    const std::string pluginText = kValidGuid;
    ASSERT_EQ(reg.OpenKey(L"Servers\\" + std::wstring(serverText.begin(), serverText.end()) + L"\\JoinParams\\" +
                          std::wstring(pluginText.begin(), pluginText.end())),
              0);
    std::wstring name, password;
    EXPECT_EQ(reg.GetStr(L"1", name), 0);
    EXPECT_EQ(name, L"Ann & \"Bob\"");
    // The password has to be read with the JoinPassword coding pair; reading it as a plain string
    // throws, so it is not stored in the clear.
    const CodingPair pair = CodingPairs::Get(CodingUse::JoinPassword);
    EXPECT_EQ(reg.GetCodedStr(L"2", password, pair.start, pair.step), 0);
    EXPECT_EQ(password, L"pw2");
    std::wstring plain;
    EXPECT_THROW(reg.GetStr(L"2", plain), std::invalid_argument);
  }

  // Edits after the Apply, then Reset: the stored values come back.
  Type(1, "Carl");
  ClickCheckBox(CheckOf(501));
  ClickCheckBox(MinimizeBox());
  Type(-1, "");
  EXPECT_FALSE(JoinButton()->isEnabled());
  Send(RVPN_RESET);
  EXPECT_EQ(EditOf(1)->text(), "Ann & \"Bob\"");
  EXPECT_FALSE(CheckOf(501)->isChecked());
  EXPECT_TRUE(CheckOf(502)->isChecked());
  EXPECT_EQ(EditOf(-1)->text(), "/usr/games/client");
  EXPECT_TRUE(MinimizeBox()->isChecked());
  EXPECT_TRUE(JoinButton()->isEnabled());
  EXPECT_FALSE(main.applyEnabled);
}

TEST_F(JoinPaneTest, AResultsOnlyNoticeKeepsTheListAndTakesTheServer) {
  Declare(kGameParams, L"/usr/games/client");
  Show();
  Type(1, "Typed");
  auto other = NewServer(L"Other", kValidGuid);
  win::SendMessage(pane->GetWindow(), RVPN_SERVERCHANGED, reinterpret_cast<win::WPARAM>(other.get()),
                   RVPN_FLAG_RESULTS);
  // A results-only notice from another server does not rebuild the list: all 9 rows and the typed
  // text remain.
  EXPECT_EQ(List()->GetRowCount(), 9);
  EXPECT_EQ(EditOf(1)->text(), "Typed");
}

TEST_F(JoinPaneTest, BrowseOffersBothFiltersAndTakesALongPath) {
  // An empty application keeps Join off although Player Name has a value.
  Declare({{1, L"Player Name", L"Ann", true, JOIN_PARAM_TYPE_TEXT}}, L"");
  Show();
  EXPECT_FALSE(JoinButton()->isEnabled());
  // Far beyond the 260 characters of a Windows path.
  const std::wstring path = L"/opt/" + std::wstring(300, L'g') + L"/My Game/client";
  // The scripted prompter hands this path to the next file chooser.
  prompter->AnswerPath(path);
  QTest::mouseClick(List()->BrowseButton(RowOf(-1)), Qt::LeftButton);
  EXPECT_EQ(EditOf(-1)->text().toStdWString(), path);
  EXPECT_TRUE(JoinButton()->isEnabled());
  EXPECT_TRUE(main.applyEnabled);
  const auto asked = prompter->Questions();
  // One click asks exactly one question, a file chooser owned by the pane's window.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, win::ScriptedPrompter::Asked::File);
  EXPECT_EQ(asked[0].text, L"Select File or Location to Launch");
  EXPECT_EQ(asked[0].caption, L"");
  EXPECT_EQ(asked[0].filter, L"(Executable Files) *.exe (*.exe);;(All files) *.* (*)");
  EXPECT_EQ(asked[0].selectedFilter, L"(All files) *.* (*)");
  EXPECT_EQ(asked[0].owner, pane->GetWindow());

  Send(RVPN_APPLY);
  EXPECT_EQ(Stored(-1), path);
  // Cancelled: nothing changes.
  prompter->CancelChooser();
  QTest::mouseClick(List()->BrowseButton(RowOf(-1)), Qt::LeftButton);
  EXPECT_EQ(EditOf(-1)->text().toStdWString(), path);
  EXPECT_FALSE(main.applyEnabled);
}

TEST_F(JoinPaneTest, JoinAsksAboutUnsavedChangesAndMinimizesAsStored) {
  Declare(kGameParams, L"/usr/games/client");
  // The pane's unsaved-changes check goes to the main window's question box, which the prompter
  // answers.
  main.onCheck = [this] { return main.AskAsMainWindow(); };
  Show();
  Type(1, "Ann");
  ClickCheckBox(MinimizeBox());

  // Cancel: no join, the edits stay.
  prompter->AnswerBox(win::IDCANCEL);
  QTest::mouseClick(JoinButton(), Qt::LeftButton);
  EXPECT_TRUE(Joins().empty());
  EXPECT_EQ(EditOf(1)->text(), "Ann");
  EXPECT_TRUE(main.applyEnabled);
  EXPECT_TRUE(main.shownOrHidden.empty());

  // Yes: applied first, then joined with the stored "Minimize on Join".
  prompter->AnswerBox(win::IDYES);
  QTest::mouseClick(JoinButton(), Qt::LeftButton);
  EXPECT_EQ(Stored(1), L"Ann");
  EXPECT_EQ(Joins(), std::vector<std::string>{"join 127.0.0.1"});
  // Join ran after the Apply stored "Minimize on Join" as on, so the main window recorded one hide
  // (false).
  EXPECT_EQ(main.shownOrHidden, std::vector<bool>{false});

  // The box alone does not count: the stored value does.
  ClickCheckBox(MinimizeBox());
  prompter->AnswerBox(win::IDNO);
  QTest::mouseClick(JoinButton(), Qt::LeftButton);
  EXPECT_EQ(Joins().size(), 2u);
  EXPECT_EQ(main.shownOrHidden.size(), 2u);
  EXPECT_TRUE(MinimizeBox()->isChecked());  // No reset it to the stored state

  // A join that starts nothing keeps the window.
  int hint = 0;
  // A handle with no server joins nothing: the result is below 1 and the window is neither shown
  // nor hidden.
  EXPECT_LT(CJoinDlg::JoinServerAndMinimize(&main, RVHandle("no-such-server"), &hint, true), 1);
  EXPECT_EQ(main.shownOrHidden.size(), 2u);
}

}  // namespace
