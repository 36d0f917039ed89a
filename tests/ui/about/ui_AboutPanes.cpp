// The three read-only panes: About (picture and version), Info (the
// document and its links, opened by the desktop's opener) and About Plugins
// (each loaded plug-in and extender, or the note that there is none).
#include "ui/UiEngineFixture.h"

#include "about/CAboutDlg.h"
#include "about/CInfoDlg.h"
#include "about/CPluginProperties.h"
#include "support/ArgsRecord.h"
#include "support/TempDir.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTextBrowser>
#include <QUrl>

#include <cstdlib>

namespace {

// Fixture over the real engine, with a helper that reads a pane's label by its "ctl<id>" name.
class AboutPanesTest : public UiEngineTest {
 protected:
  static QString Text(QWidget* pane, int id) {
    auto* label = pane->findChild<QLabel*>(QStringLiteral("ctl%1").arg(id));
    // A missing label gives "<missing>", so the comparison fails and shows that text rather than
    // dereferencing a null pointer.
    return label ? label->text() : QStringLiteral("<missing>");
  }
};

TEST_F(AboutPanesTest, AboutShowsTheVersionAndStretchesItsPicture) {
  CAboutDlg about(&main);
  EXPECT_EQ(*about.GetName(), L"About");
  EXPECT_EQ(about.GetButtonMode(), 1);
  EXPECT_FALSE(about.IsResizable());
  // The About pane's title is fixed, and setting it throws.
  EXPECT_THROW(about.SetTitle(L"x"), std::invalid_argument);
  EXPECT_EQ(Text(&about, CAboutDlg::kVersion), "3.5.7");
  EXPECT_EQ(about.Picture().size(), QSize(287, 210));
  // PictureRect takes the pane's size. At 300x218 it gives the picture's own 287x210 at (3, 3). At
  // 400x300 it stretches to 390x295.
  EXPECT_EQ(CAboutDlg::PictureRect({300, 218}), QRect(3, 3, 287, 210));
  EXPECT_EQ(CAboutDlg::PictureRect({400, 300}), QRect(3, 3, 390, 295));
  about.resize(400, 300);
  // When RV_ABOUT_PICTURE names a file, a grab of the pane is saved there.
  if (const char* file = std::getenv("RV_ABOUT_PICTURE")) about.grab().save(file);
}

TEST_F(AboutPanesTest, InfoShowsItsDocumentAndOpensWebLinksOnly) {
  CInfoDlg info(&main);
  EXPECT_EQ(*info.GetName(), L"Info");
  EXPECT_TRUE(info.IsResizable());
  EXPECT_EQ(info.objectName(), "dlg143");
  auto* text = info.findChild<QTextBrowser*>("ctl1135");
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->isReadOnly());
  EXPECT_TRUE(text->toPlainText().contains("Acknowledgments"));
  EXPECT_FALSE(text->openLinks());  // links go to the desktop, not into the pane
  EXPECT_EQ(text->textCursor().position(), 1);

  // Without its document the pane is empty.
  CInfoDlg empty(&main, QStringLiteral(":/no/such/document.html"));
  EXPECT_TRUE(empty.findChild<QTextBrowser*>("ctl1135")->toPlainText().isEmpty());

  TempDir dir{"rvopener"};
  const auto record = dir.Path() / "record";
  // The opener is replaced by a program that records its arguments to the file RVTEST_RECORD
  // names.
  setenv("RAVENSIGHT_OPENER", RecordArgsProgram().c_str(), 1);
  setenv("RVTEST_RECORD", record.c_str(), 1);
  // A link that would start a program or open a file is not followed.
  for (const char* link : {"file:///bin/sh", "/usr/bin/xterm", "javascript:alert(1)", "ftp://example.invalid/"})
    EXPECT_FALSE(CInfoDlg::OpenLink(QUrl(QString::fromLatin1(link)))) << link;
  EXPECT_TRUE(CInfoDlg::OpenLink(QUrl("https://ravensight.example/help/?a=1&b=2")));
  ArgsRecord args;
  // The opener is a separate process, so the test waits up to 20 s for its record to appear.
  ASSERT_TRUE(WaitForArgsRecord(record, args, std::chrono::seconds(20)));
  // One argument, as given: no shell ever sees it.
  EXPECT_EQ(args.argv, (std::vector<std::string>{"rvtest_record_args", "https://ravensight.example/help/?a=1&b=2"}));
  EXPECT_FALSE(std::filesystem::exists(record)) << "a refused link started the opener";
  // The variables are removed so that they do not reach later tests in this process.
  unsetenv("RAVENSIGHT_OPENER");
  unsetenv("RVTEST_RECORD");
}

TEST_F(AboutPanesTest, AboutPluginsListsPluginsAndExtenders) {
  plugins.Copy("RVTestExtPingMenu.rvpluginex", "RVTestExtPingMenu.rvpluginex");
  // The plug-in manager is destroyed and then reloaded, so that the copied extender is found.
  MultiplePluginManager::DestroyInstance();
  MultiplePluginManager::GetInstance()->LoadPluginsFromFolder(plugins.Folder(), false);
  ASSERT_EQ(MultiplePluginManager::GetInstance()->GetExtenders().size(), 1u);
  CPluginProperties pane(&main);
  EXPECT_EQ(*pane.GetName(), L"About Plugins");
  auto* list = pane.findChild<QComboBox*>("ctl1091");
  auto* icon = pane.findChild<QLabel*>("ctl1105");
  auto* handle = pane.findChild<QLineEdit*>("ctl1172");
  // Three entries: the two fixture plug-ins and the one extender.
  ASSERT_EQ(list->count(), 3);
  // Sorted; the first is shown at once.
  QStringList names;
  for (int i = 0; i < list->count(); ++i) names << list->itemText(i);
  QStringList sorted = names;
  // The shown order must equal a case-insensitive sort of itself.
  sorted.sort(Qt::CaseInsensitive);
  EXPECT_EQ(names, sorted);
  EXPECT_EQ(list->currentIndex(), 0);

  for (int i = 0; i < list->count(); ++i) {
    list->setCurrentIndex(i);
    // Qt emits activated only for user choices, so the test emits it by hand after setting the
    // index.
    emit list->activated(i);
    SCOPED_TRACE(names[i].toStdString());
    ServerPluginBase* shown = nullptr;
    // The entry is matched to its plug-in or extender by display name.
    for (ServerPlugin* p : MultiplePluginManager::GetInstance()->GetPlugins())
      if (QString::fromStdWString(p->GetName()) == names[i]) shown = p;
    for (ServerPluginExtender* e : MultiplePluginManager::GetInstance()->GetExtenders())
      if (QString::fromStdWString(e->GetName()) == names[i]) shown = e;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(Text(&pane, CPluginProperties::kVersion), "Version " + QString::fromStdWString(shown->GetVersion()));
    EXPECT_EQ(Text(&pane, CPluginProperties::kCredit1), QString::fromStdWString(shown->GetCredit1()));
    EXPECT_EQ(Text(&pane, CPluginProperties::kNotice), QString::fromStdWString(shown->GetNotice()));
    EXPECT_EQ(handle->text(), "ID - " + QString::fromLatin1(shown->GetHandle().toCharString()));
    // dynamic_cast gives null for an extender.
    auto* protocol = dynamic_cast<ServerPlugin*>(shown);
    // An extender never shows an icon; a protocol plug-in shows its own.
    EXPECT_EQ(icon->isVisibleTo(&pane), protocol && protocol->GetIcon());
  }
}

TEST_F(AboutPanesTest, AboutPluginsWithoutPluginsSaysSo) {
  // With no manager instance there are no plug-ins or extenders to list.
  MultiplePluginManager::DestroyInstance();
  CPluginProperties pane(&main);
  auto* list = pane.findChild<QComboBox*>("ctl1091");
  // The list holds a single placeholder entry.
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->currentText(), "No Plugins Found");
  EXPECT_EQ(Text(&pane, CPluginProperties::kCredit4),
            "No plugins were found in  the plugins directory or no plugins directory could be found.");
  EXPECT_FALSE(pane.findChild<QLabel*>("ctl1105")->isVisibleTo(&pane));
  // The handle field stays empty when nothing is shown.
  EXPECT_TRUE(pane.findChild<QLineEdit*>("ctl1172")->text().isEmpty());
}

}  // namespace
