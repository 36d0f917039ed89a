// The FTP side of a web output pass over one libcurl easy handle: the base
// URL from the server's FTP settings, uploads of the pages, and an optional
// verbose log kept in memory with the password masked.
//
// Each path segment and the file name go URL-encoded (UTF-8) into the URL, the
// login into CURLOPT_USERNAME/CURLOPT_PASSWORD; only ftp is allowed. It has
// connect, server-response and low-speed time-outs, and gives up when the
// program shuts down (win::IsShuttingDown in libcurl's progress call). The log
// masks the "PASS" argument.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>

struct WebJob;
typedef void CURL;

class FtpUpload {
 public:
  // Seconds; a hung FTP server never keeps a pass (and its server's mark)
  // for ever.
  struct Timeouts {
    long connect = 30;
    long response = 60;
    long lowSpeedTime = 60;  // below one byte a second for this long
  };
  // Changes the time-outs of the passes that start afterwards (tests).
  static void SetTimeouts(const Timeouts& timeouts);

  // "ftp://" address ":" port (21 for 0), then each segment of the path,
  // URL-encoded (UTF-8), after a '/'; empty segments and the '/' at either
  // end drop out.
  static std::string BaseUrl(const std::wstring& address, int port, const std::wstring& path);
  // The log text with the argument of every "PASS " line replaced.
  static std::string MaskPassword(const std::string& log);
  // The log as the error window shows it: one piece per line (at most 499
  // characters), the pieces separated by CR LF.
  static std::wstring LogForReport(const std::string& log);

  // `stop` makes a running upload give up (the program is shutting down).
  FtpUpload(const WebJob& job, const std::atomic<bool>* stop);
  ~FtpUpload();
  FtpUpload(const FtpUpload&) = delete;
  FtpUpload& operator=(const FtpUpload&) = delete;

  // False when libcurl gave no handle.
  bool Ok() const { return m_curl != nullptr; }
  const std::string& Url() const { return m_baseUrl; }

  // Uploads the file from its start as `fileName` (the local name's bytes,
  // URL-encoded) below the base URL;
  // libcurl's result (0 on success). With the log on, the log of this
  // upload is kept for Log().
  int Upload(std::FILE* page, const std::string& fileName, bool log);
  const char* ErrorText() const { return m_error; }
  const std::string& Log() const { return m_log; }

 private:
  struct Callbacks;  // libcurl's debug and progress calls
  friend struct Callbacks;

  CURL* m_curl = nullptr;
  char m_error[256] = {};
  std::string m_baseUrl;
  std::string m_log;
  const std::atomic<bool>* m_stop;
};
