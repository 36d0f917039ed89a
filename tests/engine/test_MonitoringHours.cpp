/*
 * Tests MonitoringHours: MinuteOfDay turns a 12-hour clock time into minutes since midnight, and
 * Contains says whether a minute of the day lies inside the window or, when it does not, writes
 * the minutes left until the next start. The helpers build switched-on windows and 24-hour minute
 * values, and each table row checks both answers against one case.
 */
#include "servers/MonitoringHours.h"

#include <gtest/gtest.h>

namespace {

// Sets enabled so that Contains really tests the window, unlike the switched-off case at the end
// of the second test.
MonitoringHours Hours(int startHour, int startMinute, bool startAm, int stopHour, int stopMinute, bool stopAm) {
  MonitoringHours h;
  h.enabled = true;
  h.startHour = startHour;
  h.startMinute = startMinute;
  h.startAm = startAm;
  h.stopHour = stopHour;
  h.stopMinute = stopMinute;
  h.stopAm = stopAm;
  return h;
}

// Minute of a 24-hour day, for example At(21, 59) = 21 * 60 + 59 = 1319.
constexpr int At(int hour, int minute) { return hour * 60 + minute; }

// 12 A.M. maps to 0 and 12 P.M. maps to 720; these are the two hours that a plain "add 12 for
// P.M." rule would get wrong.
TEST(MonitoringHours, TwelveHourClock) {
  struct Row {
    int hour;
    bool am;
    int expected;
  } rows[] = {
      {12, true, 0},       {12, false, 12 * 60}, {1, true, 60},
      {1, false, 13 * 60}, {11, true, 11 * 60},  {11, false, 23 * 60},
  };
  for (const Row& r : rows)
    EXPECT_EQ(MonitoringHours::MinuteOfDay(r.hour, 0, r.am), r.expected) << r.hour << (r.am ? " AM" : " PM");
  EXPECT_EQ(MonitoringHours::MinuteOfDay(12, 30, true), 30);
}

// Worked delays: noon to midnight at 00:01 waits 720 - 1 = 719; night at 06:01 waits 1320 - 361 =
// 959; day at 17:00 wraps to the next 09:00, 1440 - 1020 + 540 = 960; 01:00 waits until 00:30 of
// the next day, 1440 - 60 + 30 = 1410.
TEST(MonitoringHours, InsideOrDelayToNextStart) {
  // Marks rows that are expected to be inside, where the delay is not compared.
  const int kInside = -1;
  struct Row {
    const char* what;
    MonitoringHours hours;
    int now;
    int delay;  // kInside when inside
  } rows[] = {
      // 12:00 P.M. to 12:00 A.M.: noon to midnight.
      {"noon-midnight 11:59", Hours(12, 0, false, 12, 0, true), At(11, 59), 1},
      {"noon-midnight 12:00", Hours(12, 0, false, 12, 0, true), At(12, 0), kInside},
      {"noon-midnight 23:59", Hours(12, 0, false, 12, 0, true), At(23, 59), kInside},
      {"noon-midnight 00:00", Hours(12, 0, false, 12, 0, true), At(0, 0), kInside},
      {"noon-midnight 00:01", Hours(12, 0, false, 12, 0, true), At(0, 1), 719},
      // 10:00 P.M. to 6:00 A.M. wraps past midnight; the stop minute counts.
      {"night 05:59", Hours(10, 0, false, 6, 0, true), At(5, 59), kInside},
      {"night 06:00", Hours(10, 0, false, 6, 0, true), At(6, 0), kInside},
      {"night 06:01", Hours(10, 0, false, 6, 0, true), At(6, 1), 959},
      {"night 22:00", Hours(10, 0, false, 6, 0, true), At(22, 0), kInside},
      {"night 21:59", Hours(10, 0, false, 6, 0, true), At(21, 59), 1},
      // 9:00 A.M. to 5:00 P.M.; the stop minute is outside.
      {"day 08:30", Hours(9, 0, true, 5, 0, false), At(8, 30), 30},
      {"day 09:00", Hours(9, 0, true, 5, 0, false), At(9, 0), kInside},
      {"day 16:59", Hours(9, 0, true, 5, 0, false), At(16, 59), kInside},
      {"day 17:00", Hours(9, 0, true, 5, 0, false), At(17, 0), 960},
      // Equal start and stop: always inside.
      {"equal", Hours(7, 15, true, 7, 15, true), At(3, 0), kInside},
      // 12:30 A.M. to 1:00 A.M.: half an hour after midnight.
      {"after midnight 00:45", Hours(12, 30, true, 1, 0, true), At(0, 45), kInside},
      {"after midnight 01:00", Hours(12, 30, true, 1, 0, true), At(1, 0), 1410},
  };
  for (const Row& r : rows) {
    // No row expects -99, so an outside row whose delay is never written fails.
    int delay = -99;
    bool inside = r.hours.Contains(r.now, &delay);
    EXPECT_EQ(inside, r.delay == kInside) << r.what;
    if (r.delay != kInside) {
      EXPECT_EQ(delay, r.delay) << r.what;
    }
  }
  // When switched off, the window counts any minute as inside, here 20:00, which lies outside 9 to
  // 5; the call passes no delay pointer.
  MonitoringHours off = Hours(9, 0, true, 5, 0, false);
  off.enabled = false;
  EXPECT_TRUE(off.Contains(At(20, 0), nullptr));
}

}  // namespace
