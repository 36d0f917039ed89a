#include "RVFramework/RVPluginPaneBase.h"
#include "RVFramework/RVPluginPaneHolder.h"

#include "plugins/framework/PluginHostRecorder.h"

#include "RVHostApi/RVPluginMessages.h"
#include "win/qt/bridge.h"
#include "win/window.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <vector>

namespace {

class SamplePane : public RVPluginPaneBase {
 public:
  explicit SamplePane(win::HWND host) : RVPluginPaneBase(L"Sample", {.templateId = 77, .buttonMode = 2}, host) {
    auto* layout = new QVBoxLayout(this);
    edit = Named(new QLineEdit(this), 1005);
    layout->addWidget(edit);
    connect(edit, &QLineEdit::textEdited, this, [this] { MarkDirty(); });
  }
  using RVPluginPaneBase::ClearDirty;

  QLineEdit* edit;
  std::vector<win::UINT> messages;

 protected:
  win::LRESULT OnMessage(win::UINT msg, win::WPARAM w, win::LPARAM l, bool& handled) override {
    if (msg != RVPN_APPLY && msg != RVPN_SHOWSERVER) return RVPluginPaneBase::OnMessage(msg, w, l, handled);
    messages.push_back(msg);
    if (msg == RVPN_APPLY) ClearDirty();
    handled = true;
    return 0;
  }
};

}  // namespace

TEST(RVPluginPaneBase, ReachedThroughItsWindowAndMirrorsItsEditsInTheHostButtons) {
  PluginHostRecorder host;
  QWidget area;  // the host's pane area, outliving the pane as the host's does
  SamplePane pane(host.hwnd);
  EXPECT_EQ(*pane.GetName(), L"Sample");
  EXPECT_EQ(pane.GetButtonMode(), 2);
  EXPECT_EQ(pane.objectName(), "dlg77");
  EXPECT_FALSE(pane.isVisible());
  ASSERT_TRUE(win::IsWindow(pane.GetWindow()));
  // The host finds the widget from the window to re-parent it.
  EXPECT_EQ(win::qt::WidgetFromWindow(pane.GetWindow()), &pane);

  pane.setParent(&area, Qt::Widget);
  area.show();
  pane.show();
  QTest::keyClicks(pane.edit, "ab");
  // One enable pair for the first edit only.
  EXPECT_TRUE(host.Dirty());
  EXPECT_EQ(host.received.size(), 2u);
  EXPECT_TRUE(pane.IsDirty());

  // Enter and Escape in the pane close nothing and change nothing.
  QTest::keyClick(pane.edit, Qt::Key_Return);
  QTest::keyClick(pane.edit, Qt::Key_Escape);
  QTest::keyClick(&pane, Qt::Key_Escape);
  EXPECT_TRUE(pane.isVisible());
  EXPECT_TRUE(win::IsWindow(pane.GetWindow()));
  EXPECT_TRUE(pane.IsDirty());

  win::SendMessage(pane.GetWindow(), RVPN_SHOWSERVER, 0, 3);
  win::SendMessage(pane.GetWindow(), RVPN_APPLY, 0, 0);
  EXPECT_EQ(pane.messages, (std::vector<win::UINT>{RVPN_SHOWSERVER, RVPN_APPLY}));
  EXPECT_FALSE(host.applyEnabled);
  EXPECT_FALSE(host.resetEnabled);
  EXPECT_FALSE(pane.IsDirty());
}

TEST(RVPluginPaneBase, ItsWindowGoesWithTheWidget) {
  PluginHostRecorder host;
  win::HWND window = nullptr;
  {
    SamplePane pane(host.hwnd);
    window = pane.GetWindow();
  }
  EXPECT_FALSE(win::IsWindow(window));
  EXPECT_EQ(win::qt::WidgetFromWindow(window), nullptr);
}

TEST(RVPluginPaneHolder, APaneTheHostsMainWindowTookWithItIsNotDeletedTwice) {
  PluginHostRecorder host;
  RVPluginPaneHolder<SamplePane> holder;
  SamplePane* pane = holder.Create(host.hwnd);
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pluginPane, pane);
  EXPECT_EQ(holder.Create(host.hwnd), pane);  // a second set-up keeps it
  {
    QWidget mainWindow;
    pane->setParent(&mainWindow, Qt::Widget);
  }
  EXPECT_EQ(holder.Get(), nullptr);
  holder.Destroy();
  EXPECT_EQ(pluginPane, nullptr);

  // Not taken: the holder deletes it, and its window goes with it.
  const win::HWND window = holder.Create(host.hwnd)->GetWindow();
  holder.Destroy();
  EXPECT_FALSE(win::IsWindow(window));
}
