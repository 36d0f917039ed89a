// The update service: fetches a small text over HTTP(S) from the address in
// the setting "CheckURL" of "SoftwareUpdate" and compares its first line, a
// version such as "3.6.0", with this program's version. A newer one is
// announced to the notify window, every other end of a check too (up to
// date, no address, failed); nothing is downloaded beyond that text and
// nothing is run. Without an address no update is ever found.
#pragma once

#include "update/IUpdateService.h"

#include <functional>
#include <string>

class HttpUpdateService : public IUpdateService {
 public:
  // `currentVersion` defaults to the program's own.
  explicit HttpUpdateService(std::string currentVersion = DefaultVersion());

  void Check(win::HWND notifyWindow, const std::function<bool()>& cancelled) override;

  enum class Outcome { kNewer, kCurrent, kNoAddress, kFailed, kCancelled };
  // What the text at `url` says of the current version; kNoAddress for an
  // empty `url`, kFailed when it cannot be fetched or names no version.
  Outcome Find(const std::string& url, const std::function<bool()>& cancelled) const;

  // The stored address, empty when none is set.
  static std::string ReadCheckUrl();
  // The body of a 200 answer (at most kMaxBody bytes); false on any failure.
  static bool Fetch(const std::string& url, const std::function<bool()>& cancelled,
                    std::string& body);
  // Dotted decimal versions, compared part by part ("3.10" > "3.9"); false
  // when `offered` is not such a version.
  static bool IsNewer(const std::string& offered, const std::string& current);
  // True when a reply body's first line, blanks trimmed, is a newer version.
  static bool BodyOffersNewer(const std::string& body, const std::string& current);
  static std::string DefaultVersion();

  static constexpr size_t kMaxBody = 4096;

 private:
  std::string m_currentVersion;
};
