// The host panes' base: its message window, its dirty flag, the keyboard.
#include "panes/PaneMessages.h"
#include "panes/RVHostPane.h"
#include "support/qt_pump.h"
#include "ui/FakeMainWindow.h"
#include "win/qt/bridge.h"
#include "win/window.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The only message number TestPane claims; every other message is reported as not handled.
constexpr win::UINT kPoke = 0x1500;

// Exposes the base's protected dirty-flag helpers to the tests and records each message it
// handles.
class TestPane : public RVHostPane {
 public:
  // Traits starting with 120 yield the object name "dlg120", and its last field decides whether
  // SetTitle is accepted. Named(..., 1062) names the edit "ctl1062".
  TestPane(IMainWindow* main, bool settable)
      : RVHostPane(main, L"Test", Traits{120, 2, false, RV_PANEOWNER_HOST, settable}) {
    auto* layout = new QVBoxLayout(this);
    edit = Named(new QLineEdit, 1062);
    layout->addWidget(edit);
  }
  using RVHostPane::ClearDirty;
  using RVHostPane::ForceDirty;
  using RVHostPane::MarkDirty;

  QLineEdit* edit;
  std::vector<std::pair<win::WPARAM, win::LPARAM>> pokes;

 protected:
  // The reply 42 lets the test see that SendMessage reached this override and returned its result.
  win::LRESULT OnMessage(win::UINT msg, win::WPARAM w, win::LPARAM l, bool& handled) override {
    handled = msg == kPoke;
    if (handled) pokes.push_back({w, l});
    return handled ? 42 : 0;
  }
};

// The window handle is checked again after the pane's scope ends: it must die with the pane.
TEST(RVHostPane, OwnsAWindowBoundToItselfAndHandlesItsMessages) {
  FakeMainWindow main;
  win::HWND window = nullptr;
  {
    TestPane pane(&main, false);
    window = pane.GetWindow();
    ASSERT_TRUE(win::IsWindow(window));
    EXPECT_EQ(win::qt::WidgetFromWindow(window), &pane);
    EXPECT_EQ(pane.parentWidget(), &main.widget);
    EXPECT_FALSE(pane.isVisible());
    EXPECT_EQ(pane.objectName(), "dlg120");
    EXPECT_EQ(pane.findChild<QLineEdit*>("ctl1062"), pane.edit);

    EXPECT_EQ(win::SendMessage(window, kPoke, 7, 8), 42);
    ASSERT_EQ(pane.pokes.size(), 1u);
    EXPECT_EQ(pane.pokes[0], std::make_pair(win::WPARAM(7), win::LPARAM(8)));
    // Enter and Escape as commands do not end a pane either.
    win::SendMessage(window, 0x0111 /* WM_COMMAND */, win::IDOK, 0);
    win::SendMessage(window, 0x0111, win::IDCANCEL, 0);
    EXPECT_TRUE(win::IsWindow(window));

    try {
      pane.SetTitle(L"x");
      FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Doesn't accept setting of title");
    }
    EXPECT_EQ(*pane.GetName(), L"Test");
  }
  EXPECT_FALSE(win::IsWindow(window));

  TestPane titled(&main, true);
  titled.SetTitle(L"Home");
  EXPECT_EQ(*titled.GetName(), L"Home");
}

// Trace of the message count: the first MarkDirty sends two messages (Apply and Reset enable),
// making 2. The second sends none, since the flag is already set. ForceDirty sends both again,
// making 4. ClearDirty sends both with 0, making 6.
TEST(RVHostPane, DirtyFlagDrivesApplyAndReset) {
  FakeMainWindow main;
  TestPane pane(&main, false);
  pane.MarkDirty();
  pane.MarkDirty();  // already dirty: nothing sent
  EXPECT_TRUE(pane.IsDirty());
  EXPECT_TRUE(main.applyEnabled && main.resetEnabled);
  EXPECT_EQ(main.received.size(), 2u);
  pane.ForceDirty();  // sends again
  EXPECT_EQ(main.received.size(), 4u);
  pane.ClearDirty();
  EXPECT_FALSE(pane.IsDirty());
  EXPECT_FALSE(main.applyEnabled || main.resetEnabled);
  ASSERT_EQ(main.received.size(), 6u);
  EXPECT_EQ(main.received[4], std::make_pair(RVHM_APPLYENABLE, win::WPARAM(0)));
  EXPECT_EQ(main.received[5], std::make_pair(RVHM_RESETENABLE, win::WPARAM(0)));
}

// The pane sits in a dialog whose default OK button accepts it. Return, Enter and Escape pressed
// in the edit or on the pane must neither accept nor reject the dialog, so its result stays 0.
TEST(RVHostPane, EnterAndEscapeDoNothing) {
  FakeMainWindow main;
  QDialog dialog;
  auto* layout = new QVBoxLayout(&dialog);
  auto* ok = new QPushButton("OK");
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  TestPane pane(&main, false);
  pane.setParent(&dialog);
  layout->addWidget(&pane);
  layout->addWidget(ok);
  dialog.show();
  pane.show();
  pane.edit->setFocus();
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    QTest::keyClick(pane.edit, key);
    QTest::keyClick(&pane, key);
    EXPECT_TRUE(dialog.isVisible()) << key;
    EXPECT_TRUE(pane.isVisible()) << key;
    EXPECT_TRUE(win::IsWindow(pane.GetWindow())) << key;
  }
  EXPECT_EQ(dialog.result(), 0);
  pane.setParent(nullptr);
}

// The message is posted, not sent, so it must carry its own copy: the caller's handle is destroyed
// before the event loop delivers it.
TEST(PostPingStarted, CarriesACopyOfTheHandle) {
  FakeMainWindow main;
  {
    RVHandle server("srv-1");
    PostPingStarted(main.GetWindow(), server);
  }  // the server's own handle is gone before the message is handled
  ASSERT_TRUE(QtPumpUntil([&] { return !main.pingStarted.empty(); }));
  EXPECT_EQ(main.pingStarted[0], RVHandle("srv-1"));

  win::HWND dead = nullptr;
  {
    FakeMainWindow gone;
    dead = gone.GetWindow();
    PostPingStarted(dead, RVHandle("srv-2"));
  }
  // The condition never holds, so this only pumps for 50 ms. That lets the message to the
  // destroyed window be delivered and dropped.
  QtPumpUntil([] { return false; }, 50);  // handled without a window: nothing
  EXPECT_EQ(main.pingStarted.size(), 1u);
}

}  // namespace
