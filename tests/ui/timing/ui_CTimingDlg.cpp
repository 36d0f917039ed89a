// The Timing pane over real server settings: the refresh rate shown in the
// largest unit that divides it, Apply turning number and unit into seconds
// (saturated, never wrapped), the daily window's lists and the time-out
// slider, and what a results-only notice leaves alone.
#include "ui/PaneOverEngine.h"

#include "support/ClickCheckBox.h"
#include "support/ErrorEntries.h"
#include "support/RegistryFault.h"

#include "RVServices/QFRegTool.h"
#include "timing/CTimingDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include <climits>

namespace {

class TimingPaneTest : public PaneOverEngineTest<CTimingDlg> {
 protected:
  void SetUp() override {
    PaneOverEngineTest::SetUp();
    server = NewServer(L"Timed", kValidGuid);
  }
  QLineEdit* Number() { return Control<QLineEdit>(CTimingDlg::kRefresh); }
  QComboBox* List(int id) { return Control<QComboBox>(id); }
  QSlider* Slider() { return Control<QSlider>(CTimingDlg::kTimeout); }
  // setCurrentIndex does not emit activated, so it is emitted by hand to mimic a user's choice. A
  // missing entry fails at once.
  void Choose(int id, const QString& text) {
    QComboBox* list = List(id);
    const int index = list->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    list->setCurrentIndex(index);
    emit list->activated(index);
  }
  // Selecting everything and pressing Backspace clears the field. Real key clicks then pass
  // through the field's input filter, as typing would.
  void TypeNumber(const QString& text) {
    Number()->setFocus();
    Number()->selectAll();
    QTest::keyClick(Number(), Qt::Key_Backspace);
    QTest::keyClicks(Number(), text);
  }
  // A stored rate the setter would refuse, as an older or hand-edited
  // store may hold it.
  void StoreRate(unsigned long seconds) {
    // The DWORD is written straight into the server's registry key, bypassing SetRefreshRate, and
    // the settings are then reloaded so the pane reads that raw value.
    const std::string handle = server->handle.toCharString();
    QFRegTool reg;
    ASSERT_EQ(reg.OpenKey(L"Servers\\" + std::wstring(handle.begin(), handle.end())), 0);
    ASSERT_EQ(reg.AddDword(L"RefreshRate", seconds), 0);
    reg.CloseKey();
    ASSERT_EQ(Settings(*server)->Load(server->handle), RV_OK);
  }
  // This goes through the setter under the write lock, so only rates it accepts can be set this
  // way.
  void SetRate(int seconds) {
    RVSettings* s = Settings(*server);
    s->WriteLock();
    ASSERT_EQ(s->SetRefreshRate(seconds), RV_OK);
    s->WriteUnlock();
  }
  int StoredRate() {
    RVSettings* s = Settings(*server);
    s->ReadLock();
    const int rate = s->GetRefreshRate();
    s->ReadUnlock();
    return rate;
  }
};

// Button mode 2, a host owner and a fixed name are expected; SetTitle is refused with an
// exception.
TEST_F(TimingPaneTest, ShowsTheRateInTheLargestUnitThatDividesIt) {
  EXPECT_EQ(pane->GetButtonMode(), 2);
  EXPECT_EQ(pane->GetOwnerKind(), RV_PANEOWNER_HOST);
  EXPECT_EQ(*pane->GetName(), L"Timing");
  EXPECT_THROW(pane->SetTitle(L"x"), std::invalid_argument);
  struct Case {
    unsigned long rate;
    QString number;
    QString unit;
  };
  // A stored rate below the least a setting holds reads as the default.
  const Case cases[] = {{120, "2", "minute(s)"},   {7200, "2", "hour(s)"},    {90, "90", "seconds"},
                        {259200, "3", "day(s)"},   {1209600, "2", "week(s)"}, {5, "2", "minute(s)"},
                        {9, "2", "minute(s)"},     {0, "2", "minute(s)"},     {86399, "86399", "seconds"},
                        {4294967295, "2", "minute(s)"}, {10, "10", "seconds"}};
  // The rate is shown in the largest unit that divides it: 7200 is 2 hours, 259200 is 3 days,
  // 1209600 is 2 weeks. 90 and 86399 are not whole minutes, so they stay in seconds. Stored values
  // of 5, 9, 0 and 4294967295 read as 120 and show as 2 minutes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    StoreRate(c.rate);
    Show();
    EXPECT_EQ(Number()->text(), c.number);
    EXPECT_EQ(List(CTimingDlg::kUnit)->currentText(), c.unit);
    // Only showing the stored rate must not enable Apply.
    EXPECT_FALSE(main.applyEnabled);
  }
}

TEST_F(TimingPaneTest, ApplyTurnsNumberAndUnitIntoSecondsWithoutWrapping) {
  struct Case {
    QString typed;
    QString unit;
    int stored;
    QString shownAfter;
    bool refused;
  };
  // "5 seconds" is raised to 10 and the field rewritten. 99999999 minutes is cut to 35791394, the
  // largest whole number of minutes in INT_MAX (35791394 × 60 = 2147483640). Weeks stop at 3550,
  // because 3551 × 604800 exceeds INT_MAX.
  const Case cases[] = {
      {"3", "hour(s)", 10800, "3", false},
      {"5", "seconds", 10, "10", false},
      // No interval: refused with a word, the stored rate and the typed text stay.
      {"0", "minute(s)", 120, "0", true},
      {"", "day(s)", 120, "", true},
      // Cut to the longest interval of the unit, and shown so.
      {"99999999", "minute(s)", 2147483640, "35791394", false},
      {"99999999999999999999", "week(s)", 3550 * 604800, "3550", false},
      // Saturated, never wrapped into range (or to -1).
      {"4294967295", "seconds", INT_MAX, "2147483647", false},
      {"2147483648", "seconds", INT_MAX, "2147483647", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString() + " " + c.unit.toStdString());
    ClearErrorLog();
    // Every case starts from a stored 120 seconds, which a refused case must leave in place.
    SetRate(120);
    Show();
    TypeNumber(c.typed);
    Choose(CTimingDlg::kUnit, c.unit);
    EXPECT_TRUE(main.applyEnabled);
    Send(RVPN_APPLY);
    EXPECT_EQ(StoredRate(), c.stored);
    EXPECT_EQ(Number()->text(), c.shownAfter);
    // Apply stays enabled only when the value was refused, so the user can correct it and try
    // again.
    EXPECT_EQ(main.applyEnabled, c.refused);
    const auto errors = ErrorEntries();
    ASSERT_EQ(errors.size(), c.refused ? 1u : 0u);
    if (c.refused) {
      EXPECT_EQ(errors[0].title, L"Settings Error");
      // The message quotes the typed number and unit, or says "without a number" when the field is
      // empty.
      const std::wstring interval = c.typed.isEmpty()
                                        ? std::wstring(L"without a number")
                                        : L"\"" + c.typed.toStdWString() + L" " + c.unit.toStdWString() + L"\"";
      EXPECT_EQ(errors[0].text, L"The refresh interval " + interval +
                                    L" was not applied: the shortest interval is 10 seconds. The field keeps what "
                                    L"you typed; correct it and press Apply, or press Reset to show the stored "
                                    L"settings again.");
    }
  }
  // Only digits go into the field.
  SetRate(120);
  Show();
  // The field accepts only digits, so the minus sign and the letter are dropped.
  TypeNumber("-4x5");
  EXPECT_EQ(Number()->text(), "45");
}

// A rate that could not be saved is told, and Apply stays enabled for another
// try; it was lost without a word.
TEST_F(TimingPaneTest, AFailedSaveIsReportedAndTheEditStays) {
  SetRate(120);
  // Saving first puts a known rate in the store, so a failed write can be told apart from it.
  ASSERT_EQ(Settings(*server)->Save(), RV_OK);
  Show();
  ClearErrorLog();
  TypeNumber("3");
  Choose(CTimingDlg::kUnit, "hour(s)");
  {
    // Registry writes fail only while this object lives; the second Apply below runs against a
    // working store.
    FailingRegistryWrites broken(registry.file());
    ASSERT_TRUE(broken.Ok());
    Send(RVPN_APPLY);
  }
  const std::vector<ErrorEntry> errors = ErrorEntries();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].title, L"Registry Error");
  EXPECT_EQ(errors[0].text, L"The settings could not be saved.");
  EXPECT_TRUE(main.applyEnabled);
  // With the store sound again, Apply stores it.
  Send(RVPN_APPLY);
  // A fresh RVSettings loaded from the store shows that 3 hours, 10800 s, was really written, not
  // just held in memory.
  EXPECT_FALSE(main.applyEnabled);
  auto* fresh = new RVSettings;
  ASSERT_EQ(fresh->Load(server->handle), RV_OK);
  EXPECT_EQ(fresh->GetRefreshRate(), 10800);
  fresh->Release();
  ClearErrorLog();
}

// Here a stored AmPm of true shows as "A.M." and false as "P.M.". A minute of 15 shows as "10",
// the list's nearest entry.
TEST_F(TimingPaneTest, DailyWindowListsFollowTheBoxAndAreWrittenEitherWay) {
  {
    RVSettings* s = Settings(*server);
    s->WriteLock();
    s->SetStartStopEnable(true);
    s->SetStartHour(3);
    s->SetStartMinute(15);
    s->SetStartAmPm(true);
    s->SetStopHour(11);
    s->SetStopMinute(50);
    s->SetStopAmPm(false);
    s->SetTimeout(7);
    s->WriteUnlock();
  }
  Show();
  const int lists[] = {CTimingDlg::kStartHour, CTimingDlg::kStartMinute, CTimingDlg::kStartAmPm,
                       CTimingDlg::kStopHour,  CTimingDlg::kStopMinute,  CTimingDlg::kStopAmPm};
  const QStringList shown = {"3", "10", "A.M.", "11", "50", "P.M."};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(lists[i]);
    EXPECT_EQ(List(lists[i])->currentText(), shown[i]);
    EXPECT_TRUE(List(lists[i])->isEnabled());
  }
  EXPECT_EQ(Slider()->value(), 7);

  Choose(CTimingDlg::kStartHour, "12");
  Choose(CTimingDlg::kStartAmPm, "P.M.");
  Choose(CTimingDlg::kStopMinute, "00");
  // Unticking the box disables all six lists, yet Apply still writes the values chosen in them.
  ClickCheckBox(Control<QCheckBox>(CTimingDlg::kStartStop));
  for (int id : lists) EXPECT_FALSE(List(id)->isEnabled()) << id;
  EXPECT_TRUE(main.applyEnabled);
  Send(RVPN_APPLY);
  RVSettings* s = Settings(*server);
  s->ReadLock();
  EXPECT_FALSE(s->GetStartStopEnable());
  EXPECT_EQ(s->GetStartHour(), 12);
  EXPECT_FALSE(s->GetStartAmPm());
  // An untouched list writes nothing back, so the stored 15 survives even though "10" was shown.
  EXPECT_EQ(s->GetStartMinute(), 15);  // the list showed "10"; the value was kept
  EXPECT_EQ(s->GetStopMinute(), 0);
  EXPECT_EQ(s->GetStopHour(), 11);
  EXPECT_EQ(s->GetTimeout(), 7);
  s->ReadUnlock();
}

TEST_F(TimingPaneTest, TheTimeOutIsTakenWhenADragEnds) {
  Show();
  QSlider* slider = Slider();
  // The slider runs from 1 to 25.
  EXPECT_EQ(slider->minimum(), 1);
  EXPECT_EQ(slider->maximum(), 25);
  // Values set while the slider is held down do not count as a change; only the release marks one
  // and enables Apply.
  slider->setSliderDown(true);
  slider->setValue(12);
  EXPECT_FALSE(main.applyEnabled);
  slider->setSliderDown(false);  // the release of the drag
  EXPECT_TRUE(main.applyEnabled);
  Send(RVPN_APPLY);
  EXPECT_EQ(Settings(*server)->GetTimeout(), 12);

  // A keyboard step ends at once.
  slider->setFocus();
  // A key step has no drag to end, so it counts at once: 12 becomes 13.
  QTest::keyClick(slider, Qt::Key_Right);
  EXPECT_TRUE(main.applyEnabled);
  Send(RVPN_APPLY);
  EXPECT_EQ(Settings(*server)->GetTimeout(), 13);
}

TEST_F(TimingPaneTest, ResultsOnlyNoticesKeepWhatIsShownAndResetRestores) {
  Show();
  TypeNumber("7");
  Choose(CTimingDlg::kUnit, "hour(s)");
  // Notices that carry only results or interim results must not reload the fields, so the typed 7
  // hours survives both.
  for (win::LPARAM flags : {RVPN_FLAG_RESULTS, RVPN_FLAG_INTERIM}) {
    Send(RVPN_SERVERCHANGED, reinterpret_cast<win::WPARAM>(server.get()), flags);
    EXPECT_EQ(Number()->text(), "7");
    EXPECT_EQ(List(CTimingDlg::kUnit)->currentText(), "hour(s)");
    EXPECT_TRUE(main.applyEnabled);
  }
  // Reset shows the stored 120 seconds again as 2 minutes and turns Apply off; the store is
  // untouched.
  Send(RVPN_RESET);
  EXPECT_EQ(Number()->text(), "2");
  EXPECT_EQ(List(CTimingDlg::kUnit)->currentText(), "minute(s)");
  EXPECT_FALSE(main.applyEnabled);
  EXPECT_EQ(StoredRate(), 120);
}

}  // namespace
