#include "update/HttpUpdateService.h"

#include "update/SilentUpdateCheckThread.h"

#include "RVServices/QFRegTool.h"
#include "win/window.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <stdexcept>
#include <vector>

#ifndef RV_VERSION_TEXT
#define RV_VERSION_TEXT "0"
#endif

namespace {

struct Transfer {
  std::string body;
  bool tooLong = false;
  const std::function<bool()>* cancelled = nullptr;
};

size_t OnData(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t bytes = size * count;
  if (transfer->body.size() + bytes > HttpUpdateService::kMaxBody) {
    transfer->tooLong = true;
    return 0;  // ends the transfer
  }
  transfer->body.append(data, bytes);
  return bytes;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  return (*transfer->cancelled)() ? 1 : 0;
}

// "3.10.2" -> {3, 10, 2}; empty when the text is not such a version.
std::vector<long> VersionParts(const std::string& text) {
  std::vector<long> parts;
  long part = 0;
  size_t digits = 0;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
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

std::string FirstLineTrimmed(const std::string& body) {
  std::string line = body.substr(0, body.find_first_of("\r\n"));
  size_t first = line.find_first_not_of(" \t");
  size_t last = line.find_last_not_of(" \t");
  return first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
}

}  // namespace

HttpUpdateService::HttpUpdateService(std::string currentVersion)
    : m_currentVersion(std::move(currentVersion)) {}

std::string HttpUpdateService::DefaultVersion() { return RV_VERSION_TEXT; }

std::string HttpUpdateService::ReadCheckUrl() {
  std::wstring url;
  try {
    QFRegTool reg;
    if (reg.OpenKey(L"SoftwareUpdate") == 0) {
      reg.GetStr(L"CheckURL", url);
      reg.CloseKey();
    }
  } catch (const std::exception&) {
    url.clear();
  }
  std::string narrow;
  for (wchar_t c : url) {
    if (c < 0x21 || c > 0x7E) {
      return {};  // an address is plain ASCII without blanks
    }
    narrow += static_cast<char>(c);
  }
  return narrow;
}

bool HttpUpdateService::Fetch(const std::string& url, const std::function<bool()>& cancelled,
                              std::string& body) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    return false;
  }
  Transfer transfer;
  transfer.cancelled = &cancelled;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 3L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  CURLcode result = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  if (result != CURLE_OK || transfer.tooLong) {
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
  a.resize(std::max(a.size(), b.size()), 0);
  b.resize(a.size(), 0);
  return a > b;
}

bool HttpUpdateService::BodyOffersNewer(const std::string& body, const std::string& current) {
  return IsNewer(FirstLineTrimmed(body), current);
}

HttpUpdateService::Outcome HttpUpdateService::Find(const std::string& url,
                                                   const std::function<bool()>& cancelled) const {
  if (url.empty()) {
    return Outcome::kNoAddress;
  }
  std::string body;
  if (!Fetch(url, cancelled, body)) {
    return cancelled() ? Outcome::kCancelled : Outcome::kFailed;
  }
  const std::string offered = FirstLineTrimmed(body);
  if (VersionParts(offered).empty()) {
    return Outcome::kFailed;
  }
  return IsNewer(offered, m_currentVersion) ? Outcome::kNewer : Outcome::kCurrent;
}

void HttpUpdateService::Check(win::HWND notifyWindow, const std::function<bool()>& cancelled) {
  const Outcome outcome = Find(ReadCheckUrl(), cancelled);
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
