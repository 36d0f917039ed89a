// The pane proxies and the process-wide pane selection.
#include "panes/PaneTreeProxy.h"
#include "panes/RVPaneProxy.h"
#include "panes/RVPaneSelection.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A fake pane that counts Prepare calls and can refuse a new title. GetName hands out the address
// of its own title member, so a test can check that a proxy forwards the same pointer and not a
// copy.
class CountingPane : public IRVPane {
 public:
  // With settable false, SetTitle throws std::invalid_argument and leaves the title as it was.
  explicit CountingPane(std::wstring title, bool settable = true) : title(std::move(title)), settable(settable) {}
  const std::wstring* GetName() override { return &title; }
  int GetButtonMode() override { return 3; }
  // A fixed handle that is only ever compared and never used as a window.
  win::HWND GetWindow() override { return reinterpret_cast<win::HWND>(0x1234); }
  bool IsResizable() override { return true; }
  void Prepare() override { ++prepared; }
  void SetTitle(const std::wstring& t) override {
    if (!settable) throw std::invalid_argument("Doesn't accept setting of title");
    title = t;
  }
  int GetOwnerKind() override { return RV_PANEOWNER_SERVERLIST; }

  std::wstring title;
  bool settable;
  int prepared = 0;
};

// Counts only PaneSelectionChanged notifications. Any other aspect reaching Notify leaves the
// count unchanged.
struct Recorder : IObserver {
  void Notify(Subject*, const Aspect& aspect) override {
    if (aspect == RVPaneSelection::PaneSelectionChanged) ++published;
  }
  int published = 0;
};

// The exact message is checked for RVPaneProxy. For PaneTreeProxy only the exception type is
// checked.
TEST(RVPaneProxy, NullPaneThrowsTheExactText) {
  try {
    RVPaneProxy proxy(nullptr);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "RVPaneProxy constructor does not accept NULL");
  }
  EXPECT_THROW(PaneTreeProxy(nullptr, nullptr), std::invalid_argument);
}

// Each forwarded call is checked against the fake's fixed answers. Prepare is checked through the
// fake's counter.
TEST(RVPaneProxy, EverySlotReachesTheWrappedPane) {
  CountingPane pane(L"Status");
  {
    PaneTreeProxy a(&pane, nullptr);
    RVPaneProxy b(&pane);
    EXPECT_EQ(a.GetName(), &pane.title);
    EXPECT_EQ(b.GetButtonMode(), 3);
    EXPECT_EQ(b.GetWindow(), pane.GetWindow());
    EXPECT_TRUE(b.IsResizable());
    EXPECT_EQ(b.GetOwnerKind(), RV_PANEOWNER_SERVERLIST);
    b.Prepare();
    EXPECT_EQ(pane.prepared, 1);
    // One pane, two nodes: a title set through one is the other's too.
    a.SetTitle(L"Home server");
    EXPECT_EQ(*b.GetName(), L"Home server");
    EXPECT_EQ(a.GetPane(), &pane);
  }
  // Deleting the proxies left the pane alone.
  EXPECT_EQ(pane.title, L"Home server");

  // A pane that refuses titles: the proxy lets the exception through to the caller rather than
  // swallowing it.
  CountingPane fixed(L"Timing", false);
  RVPaneProxy proxy(&fixed);
  EXPECT_THROW(proxy.SetTitle(L"x"), std::invalid_argument);
}

// The parent node is a made-up address that is compared and never dereferenced.
TEST(PaneTreeProxy, SharesTheServerRecordAndKnowsItsParent) {
  CountingPane pane(L"Timing");
  auto info = std::make_shared<MonitoredServerInfo>();
  auto* parentNode = reinterpret_cast<QTreeWidgetItem*>(0x10);
  PaneTreeProxy node(&pane, parentNode);
  EXPECT_EQ(node.GetServer(), nullptr);
  node.SetServer(info);
  EXPECT_EQ(node.GetServer(), info.get());
  EXPECT_EQ(node.GetParentNode(), parentNode);
  // Two owners: the test's own pointer and the copy that SetServer keeps, so the proxy shares the
  // record rather than borrowing it.
  EXPECT_EQ(info.use_count(), 2);
}

// RVPaneSelection is one object for the whole process. SetUp clears it before registering, so that
// the clearing is not counted. TearDown clears it again, so no test inherits another's selection
// or a stale observer.
class Selection : public ::testing::Test {
 protected:
  void SetUp() override {
    sel->Select(nullptr, nullptr);
    sel->Register(&recorder, RVPaneSelection::PaneSelectionChanged);
  }
  void TearDown() override {
    sel->Unregister(&recorder, RVPaneSelection::PaneSelectionChanged);
    sel->Select(nullptr, nullptr);
  }
  RVPaneSelection* sel = RVPaneSelection::GetInstance();
  Recorder recorder;
};

TEST_F(Selection, SameTwiceDoesNothingAndAnyChangePreparesAndPublishes) {
  EXPECT_EQ(RVPaneSelection::GetInstance(), sel);
  CountingPane status(L"Status"), timing(L"Timing");
  auto one = std::make_shared<MonitoredServerInfo>();
  auto two = std::make_shared<MonitoredServerInfo>();

  struct Step {
    IRVPane* pane;
    std::shared_ptr<MonitoredServerInfo> server;
    int published;  // after the step
  };
  // The published values are running totals, and only a real change adds one. Prepared counts
  // follow from the rows: status is prepared at steps 0 and 2, and timing at steps 3 and 4, giving
  // 2 each. The repeat at step 1 prepares nothing.
  const std::vector<Step> steps = {
      {&status, one, 1},      // new pane and server
      {&status, one, 1},      // the same again: nothing
      {&status, two, 2},      // same pane, other server
      {&timing, two, 3},      // other pane, same server
      {&timing, nullptr, 4},  // a settings pane
      {nullptr, nullptr, 5},  // nothing selected
      {nullptr, nullptr, 5},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    sel->Select(steps[i].pane, steps[i].server);
    EXPECT_EQ(recorder.published, steps[i].published) << "step " << i;
    EXPECT_EQ(sel->GetPane(), steps[i].pane) << "step " << i;
    EXPECT_EQ(sel->GetServer(), steps[i].server.get()) << "step " << i;
  }
  EXPECT_EQ(status.prepared, 2);
  EXPECT_EQ(timing.prepared, 2);
}

TEST_F(Selection, KeepsTheServerRecordAliveWhileSelected) {
  CountingPane status(L"Status");
  std::weak_ptr<MonitoredServerInfo> watch;
  {
    // The only outside owner goes out of scope at the end of this block. Only the selection's copy
    // keeps the record alive after that.
    auto info = std::make_shared<MonitoredServerInfo>();
    info->handle = RVHandle("abc-1");
    watch = info;
    sel->Select(&status, info);
  }
  ASSERT_FALSE(watch.expired());
  EXPECT_EQ(sel->GetServer()->handle, RVHandle("abc-1"));
  // Selecting nothing drops the last owner, so the weak pointer expires.
  sel->Select(nullptr, nullptr);
  EXPECT_TRUE(watch.expired());
}

}  // namespace
