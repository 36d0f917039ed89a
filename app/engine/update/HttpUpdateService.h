// The update service: fetches a small text over HTTP(S) from the address in
// the setting "CheckURL" of "SoftwareUpdate" and compares its first line, a
// version such as "3.6.0", with this program's version. A newer one is
// announced to the notify window, every other end of a check too (up to
// date, no address, failed, with the reason of a failure); nothing is
// downloaded beyond that text and nothing is run. Without an address no
// update is ever found. Each step of a request is bounded: the connection,
// a silence of the server, and the whole request.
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
  // empty `url`, kFailed when it cannot be fetched or names no version, with
  // the reason in `reason` ("the update address ... could not be reached
  // (...)").
  Outcome Find(const std::string& url, const std::function<bool()>& cancelled,
               std::string* reason = nullptr) const;
  // The reason of the last check that failed, for the report of it.
  static std::string LastFailure();

  // A stored address of "SoftwareUpdate" ("CheckURL", "DownloadURL"), empty
  // when none is set. Written as a plain text value (by the program or with
  // SQL) or in the settings' typed form (a type letter before the text): all
  // read alike.
  static std::wstring ReadAddress(const wchar_t* name);
  // The update address, empty when none is set or when it is not plain
  // ASCII without blanks.
  static std::string ReadCheckUrl();
  // The download page's address, empty when none is set.
  static std::wstring ReadDownloadUrl();
  // The body of a 200 answer (at most kMaxBody bytes); false on any failure,
  // with what failed in `error` and the library's code in `code`.
  static bool Fetch(const std::string& url, const std::function<bool()>& cancelled,
                    std::string& body, std::string* error = nullptr, int* code = nullptr);

  struct Timeouts {
    long connectMs = 10000;
    // A server that sends nothing for this long is given up.
    long silenceSeconds = 15;
    long totalMs = 30000;
  };
  // For tests: shorter bounds.
  static void SetTimeouts(const Timeouts& timeouts);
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
