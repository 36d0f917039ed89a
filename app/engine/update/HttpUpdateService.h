// The update service: fetches a small text over HTTP(S) from the address in
// the setting "CheckURL" of "SoftwareUpdate" and compares its first line, a
// version such as "3.6.0", with this program's version. A newer one is
// announced to the notify window, every other end of a check too (up to
// date, no address, failed, with the reason of a failure); nothing is
// downloaded beyond that text and nothing is run. Without an address no
// update is ever found. Each step of a request is bounded: the connection,
// a silence of the server, and the whole request.
//
// ReadAddress is the one reader of "CheckURL" and "DownloadURL"
// (ReadDownloadUrl). A value may be written as plain text (by the help's
// sqlite3 command: UTF-8, which the registry reads as text, or UTF-16) or in
// the settings' typed form (the type letter "R" before the text, as
// QFRegTool::AddStr and an export write it): a value that starts with "http://"
// or "https://" is taken whole, one whose first letter is followed by such an
// address loses the letter, and a coded ("E") value is no address; blanks and
// line ends around it are dropped.
//
// At most 4 KB is fetched over http or https (redirects only to those); the
// bounds are 10 s to connect, 15 s without a byte, 30 s in all. The first line
// is the version. A newer one posts WM_RV_UPDATE_FOUND; every other end posts
// WM_RV_UPDATE_CHECKED with an UpdateCheckResult. LastFailure keeps the reason
// for the report: not reached, no answer in time (in our words, naming the
// bound that ran out: no connection within, nothing received for, no whole
// answer within), an error page, no version; the others in the library's own
// words. The program's version has one source, VERSION in the top
// CMakeLists.txt: the engine gets it as RV_VERSION_TEXT, and rvrc puts it into
// the string tables' "@RV_VERSION@" (strings 109 and 110).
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
