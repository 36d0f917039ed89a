/*
 * Builds the Date and Message-ID header values. Date formats a moment at a given UTC offset with
 * fixed English day and month names, and DateNow feeds it the current time and the machine's
 * offset. MessageId joins the time and 64 random bits with the sender's domain, once DomainOf has
 * checked it, or with the caller's fallback.
 */
#include "email/MailHeader.h"

#include <cstdint>
#include <cstdio>
#include <random>

namespace {

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsDomainChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The part after the last '@' up to a closing '>' or the end, when it is a
// plain dotted name.
std::string DomainOf(const std::string& address) {
  const std::size_t at = address.rfind('@');
  if (at == std::string::npos) return {};
  std::string domain = address.substr(at + 1);
  if (const std::size_t close = domain.find('>'); close != std::string::npos) domain.erase(close);
  if (domain.empty() || domain.front() == '.' || domain.back() == '.') return {};
  for (char c : domain)
    if (!IsDomainChar(c)) return {};
  if (domain.find("..") != std::string::npos) return {};
  return domain;
}

}  // namespace

std::string MailHeader::Date(std::time_t when, long utcOffsetSeconds) {
  // Shifting by the offset and then reading the fields as UTC gives the wall-clock time at that
  // offset: when 0 with offset 3600 gives "Thu, 01 Jan 1970 01:00:00 +0100".
  const std::time_t shifted = when + utcOffsetSeconds;
  std::tm t{};
  gmtime_r(&shifted, &t);
  // The sign is printed on its own, so -5400 s gives 90 minutes and "-0130".
  const long minutes = (utcOffsetSeconds < 0 ? -utcOffsetSeconds : utcOffsetSeconds) / 60;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[t.tm_wday], t.tm_mday,
                kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, utcOffsetSeconds < 0 ? '-' : '+',
                minutes / 60, minutes % 60);
  return text;
}

std::string MailHeader::DateNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_gmtoff is the local offset east of UTC at that moment, with daylight saving included.
  return Date(now, local.tm_gmtoff);
}

std::string MailHeader::MessageId(std::time_t when, const std::string& from, const std::string& fallback) {
  std::random_device source;
  const std::uint64_t random = (static_cast<std::uint64_t>(source()) << 32) | source();
  const std::string domain = DomainOf(from);
  char left[64];
  std::snprintf(left, sizeof left, "%lld.%016llx", static_cast<long long>(when), static_cast<unsigned long long>(random));
  return "<" + std::string(left) + "@" + (domain.empty() ? fallback : domain) + ">";
}
