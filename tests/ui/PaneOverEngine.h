// One host pane over the real engine (UiEngineFixture), shown for the test's
// server as the main window shows it: with the enable messages ignored
// while the pane loads the server's values.
#pragma once

#include "ui/UiEngineFixture.h"

#include <QCoreApplication>

template <typename Pane>
class PaneOverEngineTest : public UiEngineTest {
 protected:
  void SetUp() override {
    UiEngineTest::SetUp();
    pane = std::make_unique<Pane>(&main);
    pane->resize(main.widget.size());
    main.widget.show();
    pane->show();
  }
  void TearDown() override {
    pane.reset();
    server.reset();
    UiEngineTest::TearDown();
  }
  void Show(win::LPARAM flags = RVPN_FLAG_SHOWN) {
    RVPaneSelection::GetInstance()->Select(pane.get(), server);
    ++main.suppression;
    Send(RVPN_SERVERCHANGED, reinterpret_cast<win::WPARAM>(server.get()), flags);
    --main.suppression;
    QCoreApplication::processEvents();  // the controls are laid out
  }
  win::LRESULT Send(win::UINT msg, win::WPARAM w = 0, win::LPARAM l = 0) {
    return win::SendMessage(pane->GetWindow(), msg, w, l);
  }
  template <typename W>
  W* Control(int id) {
    W* w = pane->template findChild<W*>(QStringLiteral("ctl%1").arg(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
  }

  std::unique_ptr<Pane> pane;
  std::shared_ptr<MonitoredServerInfo> server;
};
