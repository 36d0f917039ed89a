/*
 * Carries out one web output pass. Run wraps a Pass that checks the outputs and folders, refuses a
 * template folder that is also the local folder, sets up the FTP upload, sweeps leftovers, and
 * then, extension by extension in kExtensions order, makes every matching template into a page.
 * Each page goes to a PageFile in the local folder or, with local output off, to a tmpfile, and is
 * uploaded from that same stream once it is completely written. Every problem goes through
 * WebReports::Tell, between BeginPass and EndPass on the job's reports. Stopping is asked between
 * templates and handed to reading, writing and uploading.
 */
#include "web/WebOutputPass.h"

#include "web/FtpUpload.h"
#include "web/PageFile.h"
#include "web/RVWebParser.h"
#include "web/WebFolders.h"
#include "web/WebJob.h"
#include "web/WebReports.h"

#include "RVServices/RVError.h"
#include "win/regularfile.h"
#include "win/shutdown.h"
#include "win/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const wchar_t* kParserError = L"Web Parser Error";
constexpr const wchar_t* kUploadError = L"FTP Web-Upload Error";
constexpr const wchar_t* kUploadLog = L"FTP Web-Upload Error Log";

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

fs::path PathOf(const std::wstring& folder) { return fs::path(win::WideToUtf8(folder)); }

// The folder's check: "" when it is a folder, else the message.
std::wstring CheckFolder(const std::wstring& folder, const wchar_t* missing) {
  // Failures of exists count as missing, and an empty text gives the missing message with nothing
  // after it; a path that exists but is no folder gets its own message.
  std::error_code ec;
  const fs::path path = PathOf(folder);
  if (folder.empty() || !fs::exists(path, ec)) return missing + folder;
  if (!fs::is_directory(path, ec)) return L"Specified path was not a directory - \r\n" + folder;
  return {};
}

// The template files of one extension, by name. Folders are passed over;
// anything else of the name is taken, so that a named pipe or a device
// where a template should be is reported when it is refused.
std::vector<std::string> Templates(const fs::path& folder, const std::string& ext) {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that cannot be listed gives no names. An entry whose type cannot be read is not
  // skipped as a folder, so it is still offered as a template and refused later with its reason.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (it->is_directory(typeError)) continue;
    const std::string name = it->path().filename().string();
    if (WebOutputPass::HasExtension(name, ext)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Closing the tmpfile through File also removes it, so a temporary page never outlives its
// RunFile.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Lives for one pass only: it holds the job and hooks by reference, the uploader only when FTP is
// on, and the folders already swept for leftovers.
class Pass {
 public:
  Pass(WebJob& job, const WebOutputPass::Hooks& hooks) : m_job(job), m_hooks(hooks) {}

  // True when told (not told before in an earlier pass).
  bool Report(const wchar_t* title, const std::wstring& text) const {
    return WebReports::Tell(m_job.reports.get(), title, text);
  }

  void Run() {
    // EndPass receives false when the pass ended because it was stopping, true otherwise.
    if (m_job.reports) m_job.reports->BeginPass(SettingsText());
    RunChecked();
    if (m_job.reports) m_job.reports->EndPass(!Stopping());
  }

 private:
  // The web settings the pass works from (the password only as a digest).
  std::wstring SettingsText() const {
    const wchar_t kSeparator = L'\n';
    std::wstring text = m_job.templateFolder + kSeparator + m_job.localFolder + kSeparator + m_job.ftpAddress +
                        kSeparator + m_job.ftpPath + kSeparator + m_job.ftpLogin + kSeparator;
    // Only the password's std::hash goes into the text, so a changed password changes the text
    // without the text holding the password.
    text += std::to_wstring(std::hash<std::wstring>{}(m_job.ftpPassword)) + kSeparator;
    text += std::to_wstring(m_job.ftpPort) + kSeparator;
    // One character per flag, in this order; FTP on, local off and log on gives "101".
    text += {m_job.ftpOn ? L'1' : L'0', m_job.localOn ? L'1' : L'0', m_job.ftpLogOn ? L'1' : L'0'};
    return text;
  }

  void RunChecked() {
    std::wstring problem = Check();
    if (!problem.empty()) {
      Report(kParserError, problem);
      return;
    }
    // Checked only with local output on, because only then are pages written into the local
    // folder.
    if (m_job.localOn && SameFolder(m_job.templateFolder, m_job.localFolder)) {
      // Writing the pages would empty the templates being read. Web output
      // is turned off, so this comes again only when the user turns it on:
      // told each time.
      RVError::GetInstance()->SetError(kSameFoldersTitle, kSameFoldersText);
      if (m_hooks.turnWebOutputOff) m_hooks.turnWebOutputOff();
      return;
    }
    if (m_job.ftpOn) {
      // The uploader gets the stop flag so that a running upload can give up at a quit.
      m_ftp = std::make_unique<FtpUpload>(m_job, m_hooks.stop);
      if (!m_ftp->Ok()) {
        Report(kParserError, L"Could not initialize cURL. Web output on server " + Quoted(m_job.serverName) +
                                 L" could not be completed.");
        return;
      }
    }
    // Swept before any page is made, so leftovers from a killed pass are gone before new pages are
    // written beside them.
    if (m_job.localOn) RemoveLeftovers(PathOf(m_job.localFolder));
    for (const char* ext : WebOutputPass::kExtensions) RunExtension(ext);
  }

  // What a killed pass left in a folder pages go to (the local folder, and
  // the folders linked pages point into), once a pass.
  void RemoveLeftovers(const fs::path& folder) {
    std::error_code ec;
    // The key is the resolved path, or the path as given when it cannot be resolved, so a folder
    // reached by two spellings is swept only once a pass.
    fs::path key = fs::weakly_canonical(folder, ec);
    if (ec) key = folder;
    if (!m_swept.insert(key).second) return;
    for (const PageFile::Leftover& left : PageFile::RemoveLeftovers(folder, [this] { return Stopping(); }))
      Report(kParserError, win::Utf8ToWide(left.path.string()) + L" was left by a page being written when the program "
                                                                 L"was killed, and could not be removed (" +
                               win::Utf8ToWide(std::strerror(left.error)) + L").");
  }

  std::wstring Check() const {
    // The order of checks: an output must be chosen, then the template folder must exist, and the
    // local folder only when local output is on.
    if (!m_job.ftpOn && !m_job.localOn)
      return L"Neither the local nor the FTP output was selected for server " + Quoted(m_job.serverName) +
             L" so web processing could not be completed.";
    std::wstring problem = CheckFolder(m_job.templateFolder, L"Couldn't find the template path - \r\n");
    if (problem.empty() && m_job.localOn)
      problem = CheckFolder(m_job.localFolder, L"Couldn't find the cache path - \r\n");
    return problem;
  }

  void RunExtension(const char* ext) {
    const std::vector<std::string> names = Templates(PathOf(m_job.templateFolder), ext);
    // Both flags start fresh for each extension. When the first upload of an extension fails, that
    // extension's remaining pages are not uploaded; with local output off as well, there is
    // nothing left to do, so the loop ends.
    bool keepUploading = true;
    bool firstUpload = true;
    for (const std::string& name : names) {
      if (!keepUploading && !m_job.localOn) break;
      if (Stopping()) return;
      RunFile(name, keepUploading, firstUpload);
    }
  }

  // Either the set's stop flag or the program-wide shutdown ends the pass.
  bool Stopping() const { return (m_hooks.stop && m_hooks.stop->load()) || win::IsShuttingDown(); }

  // The template's text, bounded; false when it is not used (reported,
  // unless the pass is stopping).
  bool ReadTemplate(const fs::path& path, std::string& text) const {
    using Problem = win::RegularFile::Problem;
    const std::wstring shown = win::Utf8ToWide(path.string());
    win::RegularFile file(path.string());
    if (!file.Ok()) {
      std::error_code ec;
      // The reason picks the message: another kind of file is named by its kind, and a missing
      // target behind a symlink is called a link to nothing.
      if (file.Why() == Problem::NotRegular)
        Report(kParserError,
               shown + L" is " + win::Utf8ToWide(file.Kind()) + L", not a template; no page was made of it.");
      else if (file.Why() == Problem::NotFound && fs::is_symlink(path, ec))
        Report(kParserError, shown + L" is a link to nothing, not a template; no page was made of it.");
      else
        Report(kParserError, shown + L" could not be found.");
      return false;
    }
    // Read only up to kMaxFileBytes; a read stopped by Stopping is not reported.
    switch (file.ReadAll(RVWebParser::kMaxFileBytes, text, [this] { return Stopping(); })) {
      case Problem::None: return true;
      case Problem::Stopped: return false;
      case Problem::TooLarge:
        Report(kParserError, shown + L" holds more than 16 MB, more than a template may; no page was made of it.");
        return false;
      default:
        Report(kParserError, shown + L" could not be read (" + win::Utf8ToWide(std::strerror(file.Error())) +
                                 L"); no page was made of it.");
        return false;
    }
  }

  // The name as the folder spells it (any bytes); wide only in messages.
  void RunFile(const std::string& name, bool& keepUploading, bool& firstUpload) {
    std::string text;
    if (!ReadTemplate(PathOf(m_job.templateFolder) / name, text)) return;
    std::unique_ptr<PageFile> local;
    File anonymous;
    std::FILE* page = nullptr;
    std::wstring shownPage = win::Utf8ToWide(name);
    if (m_job.localOn) {
      const fs::path path = PathOf(m_job.localFolder) / name;
      shownPage = win::Utf8ToWide(path.string());
      local = std::make_unique<PageFile>(path);
      page = local->Stream();
      // When the page's path leads through a link, the folder it lands in is swept once as well.
      if (local->Linked()) RemoveLeftovers(local->Folder());
      if (!page) {
        // A folder or a named pipe in the page's place says so by itself;
        // otherwise the reason (a page the user may not write, nor make).
        const int error = local->Error();
        Report(kParserError, shownPage + L" could not be opened for output" +
                                 (error == EISDIR || error == EINVAL || error == 0
                                      ? std::wstring(L".")
                                      : L" (" + win::Utf8ToWide(std::strerror(error)) + L")."));
        return;
      }
    } else {
      // Anonymous: gone when closed, whatever happens to the pass.
      anonymous.reset(std::tmpfile());
      page = anonymous.get();
      if (!page) {
        Report(kParserError, L"Could not be open cache for output.");
        return;
      }
    }
    // A stopped page is dropped without a report; a page cut at kMaxPageBytes is neither published
    // nor uploaded.
    switch (RVWebParser::ProcessTemplate(text, page, &m_job, [this] { return Stopping(); })) {
      case RVWebParser::Outcome::Written: break;
      case RVWebParser::Outcome::Stopped: return;
      case RVWebParser::Outcome::TooLarge:
        Report(kParserError, shownPage + L" would hold more than 64 MB, the most a page may hold, so it was neither "
                                         L"written nor uploaded and the previous page stays (its template copies "
                                         L"too much, such as a large CSSTemplate.css at many \"<head>\" tags).");
        return;
    }
    // A local page counts as written only once Publish succeeds. A temporary page counts as
    // written when its buffer flushes with no stream error, and EIO stands in as its reason
    // otherwise.
    const bool written = local ? local->Publish() : std::fflush(page) == 0 && !std::ferror(page);
    if (!written) {
      const int error = local ? local->Error() : EIO;
      // PageChanged decides which tail the message gets: the page was left incomplete, or the
      // previous page stays.
      const bool changed = local && local->PageChanged();
      Report(kParserError, shownPage + L" could not be written completely (" +
                               win::Utf8ToWide(std::strerror(error)) +
                               (changed ? L"); it stays incomplete until a later pass writes it."
                                        : L"); the previous page stays."));
      return;
    }
    // Uploads only pages that were completely written, from the same stream they were written to.
    if (m_ftp && keepUploading) Upload(page, name, keepUploading, firstUpload);
  }

  void Upload(std::FILE* page, const std::string& name, bool& keepUploading, bool& firstUpload) {
    const int result = m_ftp->Upload(page, name, m_job.ftpLogOn);
    // Any result other than zero counts as a failed upload.
    if (result != 0) {
      const std::wstring url = win::Utf8ToWide(m_ftp->Url());
      const std::wstring tail = L" for " + Quoted(m_job.serverName) + L".\r\nError message: " +
                                Quoted(win::AnsiToWide(m_ftp->ErrorText())) +
                                L"\r\nError number: " + std::to_wstring(result);
      bool told = false;
      // A failure of the first upload stops this extension's uploads; a later failure is reported
      // for that file alone, and uploading goes on.
      if (firstUpload) {
        told = Report(kUploadError, L"Failed to upload to " + url + tail);
        keepUploading = false;
      } else {
        told = Report(kUploadError, L"Failed to complete upload of " + win::Utf8ToWide(name) + L" to " + url + tail);
      }
      // The log differs from pass to pass (ports, times): it goes with its error.
      if (told && m_job.ftpLogOn) Report(kUploadLog, FtpUpload::LogForReport(m_ftp->Log()));
    }
    // Cleared after any attempt, successful or not, so only the extension's very first upload can
    // stop the rest.
    firstUpload = false;
  }

  WebJob& m_job;
  const WebOutputPass::Hooks& m_hooks;
  std::unique_ptr<FtpUpload> m_ftp;
  std::set<fs::path> m_swept;
};

}  // namespace

namespace WebOutputPass {

// A name shorter than the extension never matches; otherwise its last ext.size() characters are
// compared.
bool HasExtension(const std::string& name, const std::string& ext) {
  if (name.size() < ext.size()) return false;
  return std::equal(ext.begin(), ext.end(), name.end() - static_cast<std::ptrdiff_t>(ext.size()),
                    [](char a, char b) {
                      // Lowers ASCII letters only, so "A.HTM" matches ".htm" while bytes above 127
                      // must match exactly.
                      auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
                      return lower(a) == lower(b);
                    });
}

// Only a std::exception is caught here and turned into a parser error; the pass then simply ends.
void Run(WebJob& job, const Hooks& hooks) {
  try {
    Pass(job, hooks).Run();
  } catch (const std::exception& e) {
    WebReports::Tell(job.reports.get(), kParserError, win::AnsiToWide(e.what()));
  }
}

}  // namespace WebOutputPass
