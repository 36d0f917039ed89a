/*
 * Checks the splash dialog's labels: a fixed "Loading..." caption and a step label. The step label
 * shows the check progress, a set text, or the name a callback returns. The callback is asked
 * again each time the one aspect handed to ObservePluginsAdded is published.
 */
#include "RVServices/Subject.h"
#include "splash/CSplashScreenDlg.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

// Returns "<missing>" when the label is absent, so the comparison fails rather than dereferencing
// null.
QString StepText(CSplashScreenDlg& splash) {
  auto* label = splash.findChild<QLabel*>("ctl1089");
  return label ? label->text() : QString("<missing>");
}

TEST(CSplashScreenDlg, ShowsStepsAndEachPluginAdded) {
  CSplashScreenDlg splash;
  splash.show();
  ASSERT_NE(splash.findChild<QLabel*>("ctl1087"), nullptr);
  EXPECT_EQ(splash.findChild<QLabel*>("ctl1087")->text(), "Loading...");

  // The trials' progress, painted only as it changes.
  EXPECT_TRUE(splash.ShowCheckProgress(0, 51));
  EXPECT_EQ(StepText(splash), "Checking Plugins (0 of 51)");
  EXPECT_TRUE(splash.ShowCheckProgress(12, 51));
  // The same counts a second time return false: nothing has changed, so nothing is repainted.
  EXPECT_FALSE(splash.ShowCheckProgress(12, 51));
  EXPECT_EQ(StepText(splash), "Checking Plugins (12 of 51)");

  splash.SetText(L"Handling Saved Servers");
  EXPECT_EQ(StepText(splash), "Handling Saved Servers");

  Subject loader;
  Aspect added, other;
  std::wstring current = L"Agate";
  // The callback is read at publish time, so a later change to current shows at the next publish.
  splash.ObservePluginsAdded(added, [&] { return current; });
  loader.Register(&splash, added);
  loader.Register(&splash, other);
  loader.Publish(&loader, added);
  EXPECT_EQ(StepText(splash), "Agate");
  current = L"Quake";
  // The splash is registered for both aspects, but only the one given to ObservePluginsAdded
  // changes the label.
  loader.Publish(&loader, other);
  EXPECT_EQ(StepText(splash), "Agate");
  loader.Publish(&loader, added);
  EXPECT_EQ(StepText(splash), "Quake");
  loader.Unregister(&splash, added);
  loader.Unregister(&splash, other);
}

}  // namespace
