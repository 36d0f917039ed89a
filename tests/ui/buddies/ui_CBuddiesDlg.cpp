// The Buddies pane over the real engine: editing the list and the search
// settings, Apply storing them (long names whole, an emptied list too) so
// that they come back after a restart, and the keys that must not close it.
#include "ui/UiEngineFixture.h"

#include "buddies/CBuddiesDlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>

namespace {

class BuddiesTest : public PaneTest<CBuddiesDlg> {
 protected:
  QTreeWidget* List() { return Control<QTreeWidget>(CBuddiesDlg::kList); }
  QStringList Names() {
    QStringList out;
    for (int r = 0; r < List()->topLevelItemCount(); ++r) out << List()->topLevelItem(r)->text(0);
    return out;
  }
  void Add(const QString& name) {
    Control<QLineEdit>(CBuddiesDlg::kEntry)->setText(name);
    QTest::mouseClick(Control<QPushButton>(CBuddiesDlg::kAdd), Qt::LeftButton);
  }
  void Click(int id) { Control<QAbstractButton>(id)->click(); }
  // What a restart finds: the server's settings read back from the store.
  struct Stored {
    std::vector<std::wstring> names;
    bool check = false;
    int method = -1;
  };
  Stored StoredBuddies() {
    auto* settings = new RVSettings;
    Stored out;
    EXPECT_EQ(settings->Load(server->handle), RV_OK);
    settings->WriteLock();
    settings->ResetBuddyPosition();
    settings->WriteUnlock();
    for (std::wstring name; settings->GetNextBuddy(name);) out.names.push_back(name);
    out.check = settings->GetBuddiesCheckEnabled();
    out.method = settings->GetBuddiesSearchMethod();
    settings->Release();
    return out;
  }

};

TEST_F(BuddiesTest, EditingMarksDirtyOnlyForChangesThatApplyStores) {
  Show(NewServer(L"S", kValidGuid));
  EXPECT_TRUE(Control<QRadioButton>(CBuddiesDlg::kSubstring)->isChecked());
  EXPECT_FALSE(Control<QPushButton>(CBuddiesDlg::kDelete)->isEnabled());
  EXPECT_EQ(List()->headerItem()->text(0), "Name");
  EXPECT_EQ(List()->columnWidth(0), CBuddiesDlg::kNameWidth);
  EXPECT_THROW(pane->SetTitle(L"x"), std::invalid_argument);

  // Typing alone, and Add with an empty edit, change nothing.
  Control<QLineEdit>(CBuddiesDlg::kEntry)->setText("bo");
  Control<QLineEdit>(CBuddiesDlg::kEntry)->clear();
  QTest::mouseClick(Control<QPushButton>(CBuddiesDlg::kAdd), Qt::LeftButton);
  EXPECT_FALSE(main.applyEnabled || main.resetEnabled);
  EXPECT_TRUE(Names().isEmpty());

  Add("Bob");
  EXPECT_TRUE(main.applyEnabled && main.resetEnabled);
  EXPECT_TRUE(Control<QLineEdit>(CBuddiesDlg::kEntry)->text().isEmpty());
  Add("Bob");  // duplicates are kept
  Add(" Ann ");
  EXPECT_EQ(Names(), QStringList({"Bob", "Bob", " Ann "}));

  // Delete: nothing without a selection; the last row disables Delete.
  QTest::mouseClick(Control<QPushButton>(CBuddiesDlg::kDelete), Qt::LeftButton);
  EXPECT_EQ(Names().size(), 3);
  for (int i = 0; i < 3; ++i) {
    List()->setCurrentItem(List()->topLevelItem(0));
    QTest::mouseClick(Control<QPushButton>(CBuddiesDlg::kDelete), Qt::LeftButton);
  }
  EXPECT_TRUE(Names().isEmpty());
  EXPECT_FALSE(Control<QPushButton>(CBuddiesDlg::kDelete)->isEnabled());

  // Reset shows the stored values again, clean.
  Send(RVPN_RESET);
  EXPECT_FALSE(main.applyEnabled || main.resetEnabled);

  Click(CBuddiesDlg::kCheck);
  EXPECT_TRUE(main.applyEnabled);
  Send(RVPN_RESET);
  Click(CBuddiesDlg::kExact);
  EXPECT_TRUE(main.applyEnabled);
}

TEST_F(BuddiesTest, ApplyStoresTheListReversedWithLongNamesWholeAcrossARestart) {
  Show(NewServer(L"S", kValidGuid));
  const std::wstring longName = std::wstring(300, L'x') + L"END";
  Add("A");
  Add("B");
  Add(QString::fromStdWString(longName));
  Click(CBuddiesDlg::kCheck);
  Click(CBuddiesDlg::kExact);
  Send(RVPN_APPLY);
  EXPECT_FALSE(main.applyEnabled || main.resetEnabled);
  EXPECT_EQ(Names(), QStringList({"A", "B", QString::fromStdWString(longName)}));  // the list keeps its order

  Stored stored = StoredBuddies();
  std::sort(stored.names.begin(), stored.names.end());
  EXPECT_EQ(stored.names, (std::vector<std::wstring>{L"A", L"B", longName}));
  EXPECT_TRUE(stored.check);
  EXPECT_EQ(stored.method, 1);

  // The settings hold them reversed: the next Load shows them so.
  Send(RVPN_RESET);
  EXPECT_EQ(Names(), QStringList({QString::fromStdWString(longName), "B", "A"}));
  EXPECT_TRUE(Control<QRadioButton>(CBuddiesDlg::kExact)->isChecked());
  EXPECT_TRUE(Control<QCheckBox>(CBuddiesDlg::kCheck)->isChecked());
  EXPECT_TRUE(Control<QPushButton>(CBuddiesDlg::kDelete)->isEnabled());
  if (const char* file = std::getenv("RV_BUDDIES_PANE_PICTURE")) pane->grab().save(file);

  // Delete all, Apply: the empty list is what a restart finds.
  while (List()->topLevelItemCount() > 0) {
    List()->setCurrentItem(List()->topLevelItem(0));
    QTest::mouseClick(Control<QPushButton>(CBuddiesDlg::kDelete), Qt::LeftButton);
  }
  Send(RVPN_APPLY);
  EXPECT_TRUE(StoredBuddies().names.empty());
}

TEST_F(BuddiesTest, LoadsOnlyForAServerWithAPlugin) {
  auto with = NewServer(L"With", kValidGuid);
  RVSettings* settings = Settings(*with);
  settings->WriteLock();
  settings->AddBuddy(L"Ann");
  settings->SetBuddiesSearchMethod(7);  // anything but 1 is substring search
  settings->WriteUnlock();
  Show(with);
  EXPECT_EQ(Names(), QStringList({"Ann"}));
  EXPECT_TRUE(Control<QRadioButton>(CBuddiesDlg::kSubstring)->isChecked());

  // Without a plug-in, or without the settings flag, what is shown stays.
  Show(NewServer(L"Without"));
  EXPECT_EQ(Names(), QStringList({"Ann"}));
  Show(NewServer(L"Other", kValidGuid), RVPN_FLAG_RESULTS);
  EXPECT_EQ(Names(), QStringList({"Ann"}));
}

TEST_F(BuddiesTest, EnterAndEscapeInThePaneDoNothing) {
  Show(NewServer(L"S", kValidGuid));
  Control<QLineEdit>(CBuddiesDlg::kEntry)->setText("Bob");
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    QTest::keyClick(Control<QLineEdit>(CBuddiesDlg::kEntry), key);
    QTest::keyClick(pane.get(), key);
  }
  EXPECT_TRUE(pane->isVisible());
  EXPECT_TRUE(win::IsWindow(pane->GetWindow()));
  EXPECT_TRUE(Names().isEmpty());  // Enter is no Add
  EXPECT_FALSE(main.applyEnabled);
}

}  // namespace
