/*
 * Reads the update address from the settings, fetches a short text from it with libcurl under
 * three time bounds and a size cap, and compares its first line, a dotted version, with the
 * program's own. Check runs ReadCheckUrl's address through Find and Fetch, records a failure's
 * reason and posts the outcome to a window. The timeouts and the last failure are process-wide
 * under one mutex. Fetch copies the timeouts at its start, so SetTimeouts reaches only later
 * requests.
 */
#include "update/HttpUpdateService.h"

#include "update/SilentUpdateCheckThread.h"

#include "RVServices/QFRegTool.h"
#include "win/text.h"
#include "win/window.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#ifndef RV_VERSION_TEXT
// Without a build-supplied version the program counts as "0", so any offered version with a
// nonzero part, such as "3.6.0" against {0, 0, 0}, is newer.
#define RV_VERSION_TEXT "0"
#endif

namespace {

std::mutex g_updateLock;
HttpUpdateService::Timeouts g_updateTimeouts;  // under g_updateLock
std::string g_lastUpdateFailure;               // under g_updateLock

// Per-request state shared by both callbacks; `cancelled` points at Fetch's argument and lives
// only as long as that call.
struct Transfer {
  std::string body;
  bool tooLong = false;
  const std::function<bool()>* cancelled = nullptr;
};

size_t OnData(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t bytes = size * count;
  // Checked before appending, so the body never passes kMaxBody: with 4000 bytes held, a 200-byte
  // chunk gives 4200 > 4096 and the transfer stops with a write error, which Fetch reports through
  // tooLong instead of the code.
  if (transfer->body.size() + bytes > HttpUpdateService::kMaxBody) {
    transfer->tooLong = true;
    return 0;  // ends the transfer
  }
  transfer->body.append(data, bytes);
  return bytes;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  // A nonzero answer aborts the transfer; libcurl calls this also while no data arrives, so a
  // cancel is seen during a silence too.
  return (*transfer->cancelled)() ? 1 : 0;
}

// "10 seconds", "1 second", "1.5 seconds".
std::string Seconds(long ms) {
  if (ms % 1000 != 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f seconds", static_cast<double>(ms) / 1000);
    return text;
  }
  return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
}

// Which bound of a request ran out, in our words rather than the network
// library's ("Less than 1 bytes/sec transferred ...").
std::string TimeOutReason(CURL* curl, const HttpUpdateService::Timeouts& timeouts) {
  curl_off_t connected = 0, total = 0;
  // A connect time of zero means no connection was made; the total time is in microseconds, hence
  // the division below.
  curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
  curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME_T, &total);
  if (connected == 0) return "no connection within " + Seconds(timeouts.connectMs);
  // The library's own measure of the time may end a little short of the
  // bound it enforced: the whole bound is taken as run out when near it, or
  // when the silence bound could not have run out before it.
  const long elapsedMs = static_cast<long>(total / 1000);
  // With bounds of 30 s and 15 s, a measured 29800 ms counts as the whole bound (29800 + 250 >=
  // 30000), while 20000 ms names the silence; a silence bound of 30 s or more could never end the
  // request first.
  if (elapsedMs + 250 >= timeouts.totalMs || timeouts.silenceSeconds * 1000 >= timeouts.totalMs)
    return "no whole answer within " + Seconds(timeouts.totalMs);
  return "nothing received for " + Seconds(timeouts.silenceSeconds * 1000);
}

// "3.10.2" -> {3, 10, 2}; empty when the text is not such a version.
std::vector<long> VersionParts(const std::string& text) {
  std::vector<long> parts;
  long part = 0;
  size_t digits = 0;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      // More than nine digits in one part rejects the text, which keeps each part within a 32-bit
      // long.
      if (++digits > 9) {
        return {};
      }
      part = part * 10 + (c - '0');
    } else if (c == '.' && digits > 0) {
      parts.push_back(part);
      part = 0;
      digits = 0;
    } else {
      return {};
    }
  }
  if (digits == 0) {
    return {};
  }
  parts.push_back(part);
  return parts;
}

bool HasWebScheme(const std::u16string& text) {
  auto startsWith = [&text](std::u16string_view scheme) {
    if (text.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
      char16_t c = text[i];
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
      if (c != scheme[i]) return false;
    }
    return true;
  };
  return startsWith(u"http://") || startsWith(u"https://");
}

// The stored value's units, type letter and all, as they are.
class RawValueReader : public QFRegTool {
 public:
  long Read(const wchar_t* name, std::u16string& units) {
    return GetUnitsInternal(CurrentKey(), name, units, FetchRaw);
  }
};

// The address of a stored CheckURL or DownloadURL: a value written by the
// settings' own calls starts with their type letter ("R" plain, "E" coded),
// one written as plain text by hand (as the help describes it) with the
// address itself.
std::u16string AddressOf(const std::u16string& stored) {
  if (stored.empty() || HasWebScheme(stored)) return stored;
  const std::u16string rest = stored.substr(1);
  if (HasWebScheme(rest)) return rest;
  // A coded value holds no address in the clear.
  if (stored[0] == u'E') return {};
  return stored[0] == u'R' ? rest : stored;
}

std::string FirstLineTrimmed(const std::string& body) {
  // Only the first line counts, trimmed of spaces and tabs: "  3.6.0 " followed by a line end and
  // notes gives "3.6.0".
  std::string line = body.substr(0, body.find_first_of("\r\n"));
  size_t first = line.find_first_not_of(" \t");
  size_t last = line.find_last_not_of(" \t");
  return first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
}

}  // namespace

HttpUpdateService::HttpUpdateService(std::string currentVersion)
    : m_currentVersion(std::move(currentVersion)) {}

std::string HttpUpdateService::DefaultVersion() { return RV_VERSION_TEXT; }

void HttpUpdateService::SetTimeouts(const Timeouts& timeouts) {
  std::lock_guard lock(g_updateLock);
  g_updateTimeouts = timeouts;
}

std::string HttpUpdateService::LastFailure() {
  std::lock_guard lock(g_updateLock);
  return g_lastUpdateFailure;
}

std::wstring HttpUpdateService::ReadAddress(const wchar_t* name) {
  std::u16string stored;
  // A failing settings store, whether it throws or returns an error, leaves the address empty
  // rather than ending the check.
  try {
    RawValueReader reg;
    if (reg.OpenKey(L"SoftwareUpdate") == 0) {
      if (reg.Read(name, stored) != 0) stored.clear();
      reg.CloseKey();
    }
  } catch (const std::exception&) {
    stored.clear();
  }
  // A value written by hand may carry blanks or a line end around it.
  std::wstring address = win::Utf16ToWide(AddressOf(stored));
  const std::size_t first = address.find_first_not_of(L" \t\r\n");
  if (first == std::wstring::npos) return {};
  return address.substr(first, address.find_last_not_of(L" \t\r\n") - first + 1);
}

std::wstring HttpUpdateService::ReadDownloadUrl() { return ReadAddress(L"DownloadURL"); }

std::string HttpUpdateService::ReadCheckUrl() {
  std::string narrow;
  for (wchar_t c : ReadAddress(L"CheckURL")) {
    // One character outside printable ASCII, such as a blank inside the address or a non-ASCII
    // host name, rejects the whole address, which Check then reports as no address.
    if (c < 0x21 || c > 0x7E) {
      return {};  // an address is plain ASCII without blanks
    }
    narrow += static_cast<char>(c);
  }
  return narrow;
}

bool HttpUpdateService::Fetch(const std::string& url, const std::function<bool()>& cancelled,
                              std::string& body, std::string* error, int* code) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    if (error) *error = "the network library could not be started";
    if (code) *code = CURLE_FAILED_INIT;
    return false;
  }
  Timeouts timeouts;
  {
    std::lock_guard lock(g_updateLock);
    timeouts = g_updateTimeouts;
  }
  Transfer transfer;
  transfer.cancelled = &cancelled;
  char message[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 3L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeouts.connectMs);
  // Less than one byte per second over silenceSeconds ends the request; this is the bound for a
  // server that stops sending.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeouts.silenceSeconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeouts.totalMs);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // A status of 400 or above becomes CURLE_HTTP_RETURNED_ERROR, so an error page is never read as
  // a version.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  // Turns the progress callback on; without it a cancel would never stop a transfer, since OnData
  // does not look at it.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  CURLcode result = curl_easy_perform(curl);
  // A timeout's message is replaced with TimeOutReason's words naming the bound that ran out.
  if (result == CURLE_OPERATION_TIMEDOUT)
    std::snprintf(message, sizeof message, "%s", TimeOutReason(curl, timeouts).c_str());
  curl_easy_cleanup(curl);
  // An oversized answer reports CURLE_OK as its code, so Find files it under "could not be read"
  // rather than under the write error that stopped it.
  if (code) *code = transfer.tooLong ? CURLE_OK : result;
  if (transfer.tooLong) {
    if (error) *error = "its answer is longer than " + std::to_string(kMaxBody) + " bytes, more than a version";
    return false;
  }
  if (result != CURLE_OK) {
    if (error) *error = message[0] ? message : curl_easy_strerror(result);
    return false;
  }
  body = std::move(transfer.body);
  return true;
}

bool HttpUpdateService::IsNewer(const std::string& offered, const std::string& current) {
  std::vector<long> a = VersionParts(offered);
  std::vector<long> b = VersionParts(current);
  if (a.empty() || b.empty()) {
    return false;
  }
  // Shorter versions are padded with zeros before the element-wise comparison: "3.6" against
  // "3.6.0" is equal, not newer, and "3.10" against "3.9" gives {3, 10} > {3, 9}.
  a.resize(std::max(a.size(), b.size()), 0);
  b.resize(a.size(), 0);
  return a > b;
}

bool HttpUpdateService::BodyOffersNewer(const std::string& body, const std::string& current) {
  return IsNewer(FirstLineTrimmed(body), current);
}

HttpUpdateService::Outcome HttpUpdateService::Find(const std::string& url,
                                                   const std::function<bool()>& cancelled,
                                                   std::string* reason) const {
  if (url.empty()) {
    return Outcome::kNoAddress;
  }
  std::string body;
  std::string error;
  int code = CURLE_OK;
  if (!Fetch(url, cancelled, body, &error, &code)) {
    // A cancel seen after a failure takes precedence, so an aborted transfer sets no reason and
    // Check posts nothing.
    if (cancelled()) return Outcome::kCancelled;
    if (reason) {
      const std::string address = "the update address " + url;
      switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
          *reason = address + " could not be reached (" + error + ")";
          break;
        case CURLE_OPERATION_TIMEDOUT:
          *reason = address + " did not answer in time (" + error + ")";
          break;
        case CURLE_HTTP_RETURNED_ERROR:
          *reason = address + " answered with an error (" + error + ")";
          break;
        default:
          *reason = address + " could not be read (" + error + ")";
          break;
      }
    }
    return Outcome::kFailed;
  }
  const std::string offered = FirstLineTrimmed(body);
  // A fetched answer whose first line is no dotted version is a failure, not an up-to-date result.
  if (VersionParts(offered).empty()) {
    if (reason) *reason = "the update address did not answer with a version";
    return Outcome::kFailed;
  }
  return IsNewer(offered, m_currentVersion) ? Outcome::kNewer : Outcome::kCurrent;
}

void HttpUpdateService::Check(win::HWND notifyWindow, const std::function<bool()>& cancelled) {
  std::string reason;
  const Outcome outcome = Find(ReadCheckUrl(), cancelled, &reason);
  // Only failures overwrite LastFailure; a later success leaves the old reason in place.
  if (outcome == Outcome::kFailed) {
    std::lock_guard lock(g_updateLock);
    g_lastUpdateFailure = reason;
  }
  // Without a window the check still runs and records a failure's reason, but nothing is posted.
  if (notifyWindow == nullptr) {
    return;
  }
  switch (outcome) {
    case Outcome::kNewer:
      win::PostMessage(notifyWindow, WM_RV_UPDATE_FOUND, 0, 0);
      break;
    case Outcome::kCurrent:
      win::PostMessage(notifyWindow, WM_RV_UPDATE_CHECKED, UPDATE_CHECK_CURRENT, 0);
      break;
    case Outcome::kNoAddress:
      win::PostMessage(notifyWindow, WM_RV_UPDATE_CHECKED, UPDATE_CHECK_NO_ADDRESS, 0);
      break;
    case Outcome::kFailed:
      win::PostMessage(notifyWindow, WM_RV_UPDATE_CHECKED, UPDATE_CHECK_FAILED, 0);
      break;
    case Outcome::kCancelled:
      break;  // the program is ending
  }
}
