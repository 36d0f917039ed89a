/*
 * Turns the stored 12-hour start and stop times into minutes of the day and tests a minute against
 * the daily window, which may wrap past midnight.
 */
#include "servers/MonitoringHours.h"

int MonitoringHours::MinuteOfDay(int hour, int minute, bool am) {
  int h = hour % 12 + (am ? 0 : 12);
  return h * 60 + minute;
}

bool MonitoringHours::Contains(int nowMinute, int* delayMinutes) const {
  if (!enabled) return true;
  int start = MinuteOfDay(startHour, startMinute, startAm);
  int stop = MinuteOfDay(stopHour, stopMinute, stopAm);
  bool inside = start == stop || (start < stop && start <= nowMinute && nowMinute < stop) ||
                (start > stop && (nowMinute >= start || nowMinute <= stop));
  if (!inside && delayMinutes) {
    // Start 480, now 1320: 480 - 1320 + 1440 gives 600 minutes, as a start already passed waits
    // for the next day.
    int delay = start - nowMinute;
    if (start <= nowMinute) delay += kMinutesPerDay;
    *delayMinutes = delay;
  }
  return inside;
}
