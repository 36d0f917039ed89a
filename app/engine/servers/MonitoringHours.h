// The daily window in which a server is monitored, as the timing pane stores
// it (12-hour clock; am is true for A.M.), and where "now" falls against it.
//
// H = hour mod 12, plus 12 for P.M. (12 A.M. is 00:00, 12 P.M. is 12:00).
#pragma once

struct MonitoringHours {
  bool enabled = false;
  int startHour = 12;
  int startMinute = 0;
  bool startAm = false;
  int stopHour = 12;
  int stopMinute = 0;
  bool stopAm = true;

  static constexpr int kMinutesPerDay = 1440;

  // Minute of the day of a 12-hour time: 12 A.M. is midnight, 12 P.M. noon.
  static int MinuteOfDay(int hour, int minute, bool am);

  // True when nowMinute (0..1439) lies inside the window (always when it is
  // off or start equals stop). Otherwise delayMinutes is set to the minutes
  // until the next start.
  bool Contains(int nowMinute, int* delayMinutes) const;
};
