/*
 * Uploads pages over FTP through one libcurl easy handle, configured once in the constructor and
 * reused by each Upload. The time-outs come from a shared default that SetTimeouts changes under a
 * lock. libcurl calls back into Callbacks: Debug adds header and info lines to m_log, masking
 * passwords as they arrive, and Progress aborts the transfer when the caller's stop flag is set or
 * the program is shutting down. MaskPassword and LogForReport are also exposed as static helpers
 * for log text.
 */
#include "web/FtpUpload.h"

#include "web/WebJob.h"
#include "win/shutdown.h"
#include "win/text.h"

#include <curl/curl.h>

#include <mutex>

namespace {

std::mutex g_timeoutsLock;
FtpUpload::Timeouts g_timeouts;

// Returns an empty string if libcurl cannot escape; the escaped copy is freed with curl_free
// before returning.
std::string Escape(CURL* curl, const std::string& text) {
  char* escaped = curl_easy_escape(curl, text.c_str(), static_cast<int>(text.size()));
  if (!escaped) return {};
  std::string out(escaped);
  curl_free(escaped);
  return out;
}

// Escapes without a handle of its own (the URL is built before and apart
// from any transfer).
std::string EscapeSegment(const std::string& text) {
  // curl_easy_escape needs a handle, so a short-lived one is made here.
  CURL* curl = curl_easy_init();
  std::string out = curl ? Escape(curl, text) : std::string();
  if (curl) curl_easy_cleanup(curl);
  return out;
}

// Calls fn with each line of the text, its LF (if any) included.
template <typename Fn>
void ForEachLine(const std::string& text, Fn fn) {
  // "a\nb" yields "a\n" then "b"; `fn` is never called with an empty line, so callers may use
  // back().
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    fn(text.substr(start, end == std::string::npos ? std::string::npos : end - start + 1));
    if (end == std::string::npos) return;
    start = end + 1;
  }
}

bool StartsWithPass(const std::string& line) {
  if (line.size() < 5) return false;
  for (int i = 0; i < 4; ++i)
    if ((line[i] & ~0x20) != "PASS"[i]) return false;
  return line[4] == ' ';
}

}  // namespace

struct FtpUpload::Callbacks {
  static int Debug(CURL*, curl_infotype type, char* data, std::size_t size, void* self) {
    auto* upload = static_cast<FtpUpload*>(self);
    const char* mark = nullptr;
    switch (type) {
      case CURLINFO_TEXT: mark = "* "; break;
      case CURLINFO_HEADER_IN: mark = "< "; break;
      case CURLINFO_HEADER_OUT: mark = "> "; break;
      // Only info text and the two header directions are logged.
      default: return 0;  // the page's own bytes stay out of the log
    }
    ForEachLine(std::string(data, size), [&](const std::string& line) {
      upload->m_log += mark;
      // Outgoing lines are masked before they reach the log, so the password is never stored in
      // plain text.
      upload->m_log += type == CURLINFO_HEADER_OUT ? MaskPassword(line) : line;
      if (line.back() != '\n') upload->m_log += '\n';
    });
    return 0;
  }
  static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // libcurl calls this about once a second also while it waits for the
    // server, so a silent one holds the quitting program no longer.
    const std::atomic<bool>* stop = static_cast<FtpUpload*>(self)->m_stop;
    // A nonzero return makes libcurl abort the transfer.
    return (stop && stop->load()) || win::IsShuttingDown() ? 1 : 0;
  }
};

void FtpUpload::SetTimeouts(const Timeouts& timeouts) {
  std::lock_guard lock(g_timeoutsLock);
  g_timeouts = timeouts;
}

std::string FtpUpload::BaseUrl(const std::wstring& address, int port, const std::wstring& path) {
  std::string url = "ftp://" + win::WideToUtf8(address) + ":" + std::to_string(port == 0 ? 21 : port);
  // Names travel as the local file system spells them.
  const std::string segments = win::WideToUtf8(path);
  std::size_t start = 0;
  // `<=` lets the last segment, which has no slash after it, be found; `start` then moves past the
  // end and the loop stops.
  while (start <= segments.size()) {
    std::size_t slash = segments.find('/', start);
    if (slash == std::string::npos) slash = segments.size();
    if (slash > start) url += "/" + EscapeSegment(segments.substr(start, slash - start));
    start = slash + 1;
  }
  return url;
}

std::string FtpUpload::MaskPassword(const std::string& log) {
  std::string out;
  ForEachLine(log, [&](std::string line) {
    // The marker of a logged line ("> ") may stand in front of the command.
    std::size_t command = line.compare(0, 2, "> ") == 0 ? 2 : 0;
    if (StartsWithPass(line.substr(command))) {
      std::string lineEnd;
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        lineEnd.insert(lineEnd.begin(), line.back());
        line.pop_back();
      }
      line = line.substr(0, command + 5) + "********" + lineEnd;
    }
    out += line;
  });
  return out;
}

std::wstring FtpUpload::LogForReport(const std::string& log) {
  std::wstring report;
  bool first = true;
  ForEachLine(log, [&](std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // The condition `piece == 0` still gives an empty line one empty piece. A 1000-character line
    // gives pieces of 499, 499 and 2 characters.
    for (std::size_t piece = 0; piece == 0 || piece < line.size(); piece += 499) {
      if (!first) report += L"\r\n";
      first = false;
      report += win::AnsiToWide(line.substr(piece, 499));
    }
  });
  return report;
}

FtpUpload::FtpUpload(const WebJob& job, const std::atomic<bool>* stop) : m_stop(stop) {
  m_curl = curl_easy_init();
  if (!m_curl) return;
  Timeouts timeouts;
  {
    std::lock_guard lock(g_timeoutsLock);
    // The time-outs are copied under the lock, so a later SetTimeouts does not change a handle
    // that is being configured.
    timeouts = g_timeouts;
  }
  m_baseUrl = BaseUrl(job.ftpAddress, job.ftpPort, job.ftpPath);
  // libcurl writes its error text into m_error, which Upload clears before each transfer.
  curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, m_error);
  curl_easy_setopt(m_curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(m_curl, CURLOPT_USERNAME, win::WideToAnsi(job.ftpLogin).c_str());
  curl_easy_setopt(m_curl, CURLOPT_PASSWORD, win::WideToAnsi(job.ftpPassword).c_str());
  curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, timeouts.connect);
  curl_easy_setopt(m_curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeouts.response);
  curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_TIME, timeouts.lowSpeedTime);
  // Progress calls are off by default in libcurl, and without them the stop and shutdown checks
  // would never run.
  curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &Callbacks::Progress);
  curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(m_curl, CURLOPT_DEBUGFUNCTION, &Callbacks::Debug);
  curl_easy_setopt(m_curl, CURLOPT_DEBUGDATA, this);
}

FtpUpload::~FtpUpload() {
  if (m_curl) curl_easy_cleanup(m_curl);
}

int FtpUpload::Upload(std::FILE* page, const std::string& fileName, bool log) {
  // The page has just been written through the same stream, so it is rewound to upload from the
  // start.
  std::rewind(page);
  // The log and error text are cleared so that they describe only this upload.
  m_log.clear();
  m_error[0] = '\0';
  curl_easy_setopt(m_curl, CURLOPT_READDATA, page);
  curl_easy_setopt(m_curl, CURLOPT_VERBOSE, log ? 1L : 0L);
  const std::string url = m_baseUrl + "/" + Escape(m_curl, fileName);
  curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
  return static_cast<int>(curl_easy_perform(m_curl));
}
