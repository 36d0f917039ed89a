/*
 * Starts programs and opens documents, folders and URLs in the manner of ShellExecute.
 * ShellExecute checks the verb and the working folder, sends URLs and folders to the document
 * opener, resolves a bare name in the folder and then on PATH, and looks at the file's first
 * bytes: an ELF file or a #! script starts with the parameters split by the Windows quoting rules,
 * and anything else goes to the opener. StartProcess makes the program path absolute before Spawn
 * and passes the pid to ReapWhenDone. Each ShellExecute result goes through Finish, which sets the
 * matching last error.
 */
#include "win/shell.h"

#include "win/spawn.h"
#include "win/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwctype>

namespace win {
namespace {

constexpr long ERROR_NO_ASSOCIATION = 1155;

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::string CurrentFolder() {
  char buf[4096];
  // Falls back to "." when getcwd fails, for example for a path longer than 4096 bytes.
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  // An empty folder gives the bare name; a trailing slash is not doubled.
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st{};
  // stat follows links, so a link to an executable regular file counts.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// As execvp looks a name up: the first executable file on PATH; EACCES when
// only files without permission were found.
bool FindOnPath(const std::string& name, std::string& found) {
  const char* env = std::getenv("PATH");
  // A fixed list stands in when PATH is unset.
  std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
  bool sawDenied = false;
  std::size_t start = 0;
  // The test uses <= so an empty last entry is visited too, for example a PATH ending in ':';
  // empty entries mean the current folder, so "/bin::/usr/bin" tries /bin, then ., then /usr/bin.
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    std::string candidate = Join(dir.empty() ? "." : dir, name);
    if (IsExecutableFile(candidate)) {
      // A relative entry is made absolute against the current folder, so the result does not
      // depend on the child's later change of folder.
      found = candidate.front() == '/' ? candidate : Join(CurrentFolder(), candidate);
      return true;
    }
    // Something exists there but is not an executable regular file (this includes a folder), so a
    // failed search reports EACCES rather than ENOENT.
    if (access(candidate.c_str(), F_OK) == 0) sawDenied = true;
    start = end + 1;
  }
  errno = sawDenied ? EACCES : ENOENT;
  return false;
}

// A failure to start, as a ShellExecute result.
std::intptr_t ResultOfErrno(int e) {
  switch (e) {
    case ENOENT: return SE_ERR_FNF;
    case ENOTDIR: return SE_ERR_PNF;
    case EACCES:
    case EPERM: return SE_ERR_ACCESSDENIED;
    case ENOEXEC:
    case ELIBBAD:
    case ELIBACC: return SE_ERR_BADFORMAT;
    case ENOMEM:
    case EAGAIN:
    case E2BIG: return SE_ERR_OOM;
    default: return SE_ERR_ACCESSDENIED;
  }
}

std::intptr_t Finish(std::intptr_t result) {
  switch (result) {
    case SE_OK: break;
    case SE_ERR_FNF: SetLastError(ERROR_FILE_NOT_FOUND); break;
    case SE_ERR_PNF: SetLastError(ERROR_PATH_NOT_FOUND); break;
    case SE_ERR_BADFORMAT: SetLastError(ERROR_BAD_FORMAT); break;
    case SE_ERR_NOASSOC: SetLastError(ERROR_NO_ASSOCIATION); break;
    case SE_ERR_OOM: SetLastError(ERROR_NOT_ENOUGH_MEMORY); break;
    default: SetLastError(ERROR_ACCESS_DENIED); break;
  }
  return result;
}

bool IsUrl(const std::wstring& s) {
  // A one-letter "scheme" would be a drive letter.
  std::size_t colon = s.find(L':');
  // At least two characters must come before the colon, so "C:\x" is a drive path and not a URL;
  // the first must be an ASCII letter and the rest ASCII letters, digits or + - . as in
  // "mailto:x".
  if (colon == std::wstring::npos || colon < 2 || s[0] >= 0x80 || !std::iswalpha(s[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    wchar_t c = s[i];
    if (!(c < 0x80 && (std::iswalnum(c) || c == L'+' || c == L'-' || c == L'.'))) return false;
  }
  return true;
}

// A program is an ELF file or a script with #!; anything else is a document.
bool LooksLikeProgram(int fd) {
  char head[4] = {};
  ssize_t n = read(fd, head, sizeof head);
  // Reads only the first 4 bytes; a file shorter than 2 bytes, or one whose read fails, counts as
  // a document.
  if (n >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) return true;
  return n >= 2 && head[0] == '#' && head[1] == '!';
}

std::intptr_t OpenWithOpener(const std::wstring& target, const std::wstring& directory,
                             std::function<void(int status)> ended = {}) {
  // The opener gets the target as its only argument; a failed start is reported as out of memory
  // for ENOMEM or EAGAIN, and as no association for any other errno.
  if (StartProcess({DocumentOpener(), target}, directory, std::move(ended)) > 0) return SE_OK;
  int e = errno;
  return (e == ENOMEM || e == EAGAIN) ? SE_ERR_OOM : SE_ERR_NOASSOC;
}

}  // namespace

// Splits by the Windows rules. A program name taken first ends at its closing quote or at a blank,
// with backslashes kept as they are. In the arguments after it, backslashes are literal unless a
// quote follows them: 2n backslashes and a quote give n backslashes and open or close quoting,
// while 2n+1 give n backslashes and a literal quote, so a\\\"b becomes a\"b.
std::vector<std::wstring> SplitCommandLine(const std::wstring& line, bool firstIsProgram) {
  std::vector<std::wstring> args;
  std::size_t i = 0;
  const std::size_t n = line.size();
  if (firstIsProgram && n > 0) {
    std::wstring program;
    if (line[0] == L'"') {
      for (i = 1; i < n && line[i] != L'"'; ++i) program.push_back(line[i]);
      // Without a closing quote the program name runs to the end of the line.
      if (i < n) ++i;  // the closing quote
    } else {
      for (; i < n && !IsBlank(line[i]); ++i) program.push_back(line[i]);
    }
    // Pushed even when empty, as for a line that starts with a blank.
    args.push_back(program);
  }
  while (true) {
    while (i < n && IsBlank(line[i])) ++i;
    if (i >= n) break;
    std::wstring arg;
    bool quoted = false;
    // Inside quotes blanks belong to the argument.
    while (i < n && (quoted || !IsBlank(line[i]))) {
      if (line[i] == L'\\') {
        std::size_t run = 0;
        while (i < n && line[i] == L'\\') ++run, ++i;
        if (i < n && line[i] == L'"') {
          arg.append(run / 2, L'\\');
          if (run % 2 == 1) {
            arg.push_back(L'"');
            ++i;
          }
          // An even run leaves the quote to be read as a quote below.
        } else {
          arg.append(run, L'\\');
        }
        continue;
      }
      if (line[i] == L'"') {
        if (!quoted) {
          quoted = true;
          ++i;
        } else if (i + 1 < n && line[i + 1] == L'"') {
          arg.push_back(L'"');  // "" inside quotes: a quote, and the quoted part ends
          quoted = false;
          i += 2;
        } else {
          quoted = false;
          ++i;
        }
        continue;
      }
      arg.push_back(line[i++]);
    }
    // A token made only of quotes, such as "", gives an empty argument.
    args.push_back(arg);
  }
  return args;
}

std::wstring QuoteArgument(const std::wstring& arg) {
  // An empty argument is quoted too, so that it comes back from SplitCommandLine as an empty
  // argument.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  return QuoteArgumentAlways(arg);
}

std::wstring QuoteArgumentAlways(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Backslashes before a quote are doubled and one more escapes the quote, so a\"b becomes
      // "a\\\"b", which SplitCommandLine reads back as a\"b.
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');  // they stand before the closing quote
  out.push_back(L'"');
  return out;
}

std::wstring DocumentOpener() {
  const char* opener = std::getenv("RAVENSIGHT_OPENER");
  // An empty value for the variable counts as unset.
  return opener && *opener ? Utf8ToWide(opener) : std::wstring(L"xdg-open");
}

int StartProcess(const std::vector<std::wstring>& argv, const std::wstring& directory) {
  return StartProcess(argv, directory, {});
}

int StartProcess(const std::vector<std::wstring>& argv, const std::wstring& directory,
                 std::function<void(int status)> ended) {
  // Fails with EINVAL for no program; on every failure errno holds the reason and -1 is returned.
  if (argv.empty() || argv[0].empty()) {
    errno = EINVAL;
    return -1;
  }
  std::string program = WideToUtf8(argv[0]);
  std::string path;
  // A name without a slash is searched on PATH as execvp does; one with a slash is taken against
  // the current folder.
  if (program.find('/') == std::string::npos) {
    if (!FindOnPath(program, path)) return -1;
  } else {
    // Relative to our folder, not to the child's new one.
    path = program.front() == '/' ? program : Join(CurrentFolder(), program);
  }
  SpawnRequest request;
  request.path = path;
  for (const auto& a : argv) request.argv.push_back(WideToUtf8(a));
  request.directory = WideToUtf8(directory);
  const pid_t pid = Spawn(request);
  if (pid < 0) return -1;
  ReapWhenDone(pid, std::move(ended));
  return pid;
}

std::intptr_t ShellExecute(HWND, const wchar_t* verb, const wchar_t* file,
                           const wchar_t* parameters, const wchar_t* directory, int) {
  // The verb is compared case-insensitively; only "open" or no verb is accepted.
  if (verb && *verb) {
    std::wstring v = verb;
    for (auto& c : v) c = static_cast<wchar_t>(std::towlower(c));
    if (v != L"open") return Finish(SE_ERR_NOASSOC);
  }
  if (!file || !*file) return Finish(SE_ERR_FNF);
  std::wstring target = file;
  std::wstring wdir = directory ? directory : L"";
  std::string dir = WideToUtf8(wdir);
  if (!dir.empty()) {
    struct stat st{};
    // A working folder given must exist and be a folder before anything is opened.
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Finish(SE_ERR_PNF);
  }
  if (IsUrl(target)) return Finish(OpenWithOpener(target, wdir));

  std::string name = WideToUtf8(target);
  std::string path;
  if (name.front() == '/') {
    path = name;
  } else {
    // A relative working folder is taken against the current folder, and the name is looked for
    // inside it.
    std::string base = dir.empty() ? CurrentFolder() : (dir.front() == '/' ? dir : Join(CurrentFolder(), dir));
    path = Join(base, name);
    // PATH is searched only for a bare name that does not exist in the base folder.
    if (name.find('/') == std::string::npos && access(path.c_str(), F_OK) != 0) {
      std::string onPath;
      if (FindOnPath(name, onPath)) path = onPath;
    }
  }
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return Finish(ResultOfErrno(errno));
  // Folders go to the opener, as URLs do.
  if (S_ISDIR(st.st_mode)) return Finish(OpenWithOpener(Utf8ToWide(path), wdir));

  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Finish(ResultOfErrno(errno));
  bool program = LooksLikeProgram(fd);
  close(fd);
  if (!program) return Finish(OpenWithOpener(Utf8ToWide(path), wdir));
  // A file that looks like a program but may not be executed is refused, not passed to the opener.
  if (access(path.c_str(), X_OK) != 0) return Finish(SE_ERR_ACCESSDENIED);

  std::vector<std::wstring> argv{Utf8ToWide(path)};
  for (auto& a : SplitCommandLine(parameters ? parameters : L"")) argv.push_back(std::move(a));
  // errno left by StartProcess (for example ENOENT or EACCES from the PATH search) gives the
  // result.
  if (StartProcess(argv, wdir) < 0) return Finish(ResultOfErrno(errno));
  return Finish(SE_OK);
}

std::intptr_t OpenDocument(const std::wstring& document, std::function<void(int status)> ended) {
  if (document.empty()) return Finish(SE_ERR_FNF);
  // URLs are passed on without checking; a path must exist, and stat's errno gives the result when
  // it does not.
  if (!IsUrl(document)) {
    struct stat st{};
    if (stat(WideToUtf8(document).c_str(), &st) != 0) return Finish(ResultOfErrno(errno));
  }
  return Finish(OpenWithOpener(document, L"", std::move(ended)));
}

}  // namespace win
