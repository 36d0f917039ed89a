// The plug-in check's verdicts file and a helper's report (which a process
// running an untried plug-in writes), the input's parts before and after
// its first NUL byte. Whatever the bytes, the verdicts file is read and
// what it keeps writes back to a text that reads back to the same; a
// report gives only absolute library files, each once, none of them also
// one of the helper's own (seeds in corpus/plugin_checks/). The verdicts
// file is also read as a file (PluginCheckCache::Read): it keeps the
// trials' verdicts only while the helper's files are as they were, and the
// program's own refusals ("P") whatever they are; a kept verdict is found
// only while its file and libraries are, a refusal while its file is (a
// refusal asked for with another identity is forgotten); an identity
// written "=" stands for the named file's identity now, so that seeds can
// name verdicts that hold. The report is also judged as the end of a
// helper with a few exit statuses: it passes the file only when it should.
//
// What the lane's table says of it: the plug-in check's verdicts file (before
// the first NUL byte) and a trial helper's report (after it), both written by
// processes that may have run a damaged plug-in: the verdicts kept write back
// to a text that reads back the same, and a report gives only absolute library
// files, each once, none also the helper's own. The verdicts are also read as a
// file (PluginCheckCache::Read), which keeps the trials' verdicts only while
// the helper's files are as written and the program's own refusals (P) whatever
// they are; a kept verdict is found only while its file and libraries are, a
// refusal while its file is (asked for with another identity, it is forgotten),
// and what is kept is written and read back the same; the user's way back
// (ForgetRefusals) leaves no refusal, the program's or a trial's, names some
// when there were any, and keeps every pass as it was; an identity written =
// stands for the named file's identity now, so that seeds hold (seeds in
// corpus/plugin_checks/: verdicts files, held and with a changed helper, and
// reports of the plug-in tests' trials). The report is also judged as a
// helper's end with six exit statuses (JudgeModuleTrial): it passes the file
// only for a helper that began, finished the file, refused and failed in
// nothing and exited 0, gives a reason for every other end, and keeps the
// reported libraries
#include "FuzzSplit.h"
#include "ScratchFolder.h"

#include "plugins/PluginCheckCache.h"
#include "win/modulecheck.h"

#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Joined(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + fields[i];
  return line;
}

std::string WithIdentities(const std::string& text) {
  std::istringstream in(text);
  std::string out, line;
  while (std::getline(in, line)) {
    std::vector<std::string> f = win::SplitTabs(line);
    if ((f[0] == "H" || f[0] == "L") && f.size() == 3 && f[1] == "=")
      f[1] = PluginCheckCache::Identity(win::UnescapeField(f[2]));
    else if (f[0] == "F" && f.size() == 5 && f[2] == "=")
      f[2] = PluginCheckCache::Identity(win::UnescapeField(f[3]));
    out += Joined(f) + "\n";
  }
  return out;
}

// What a cache of that text keeps: its verdicts while every file of the
// helper is as written, else none.
bool HelperHolds(const std::string& written) {
  std::istringstream in(written);
  std::string line;
  bool any = false;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = win::SplitTabs(line);
    if (f[0] != "H" || f.size() != 3) continue;
    any = true;
    if (PluginCheckCache::Identity(win::UnescapeField(f[2])) != f[1]) return false;
  }
  return any;
}

// What a cache of that text keeps when the helper's files are not as
// written: the program's own refusals alone.
std::string RefusalsOf(const std::string& written) {
  std::istringstream in(written);
  std::string line, kept;
  std::getline(in, line);
  kept = line + "\n";
  while (std::getline(in, line))
    if (line.rfind("P\t", 0) == 0) kept += line + "\n";
  return kept;
}

struct Verdict {
  std::string identity, why;
  bool loads = false;
  bool librariesHold = true;
};

void CheckFile(const std::string& text) {
  static const std::string file = fuzzscratch::Folder("fuzz_plugin_checks") + "/plugin-checks";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
  }
  PluginCheckCache parsed;
  parsed.Parse(text);
  const std::string written = parsed.Text();
  PluginCheckCache cache;
  cache.Read(file);
  const bool holds = HelperHolds(written);
  const std::string kept = holds ? written : RefusalsOf(written);
  if (cache.Text() != kept) {
    std::fprintf(stderr, "the verdicts read from the file are not those of its text\n");
    __builtin_trap();
  }
  // The trials' verdicts and the program's refusals as written, by file.
  std::map<std::string, Verdict> verdicts, refusals;
  std::istringstream in(written);
  std::string line;
  Verdict* current = nullptr;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = win::SplitTabs(line);
    if (f[0] == "F" && f.size() == 5) {
      current = &verdicts[win::UnescapeField(f[3])];
      *current = Verdict{f[2], win::UnescapeField(f[4]), f[1] == "1"};
    } else if (f[0] == "L" && f.size() == 3 && current) {
      current->librariesHold =
          current->librariesHold && PluginCheckCache::Identity(win::UnescapeField(f[2])) == f[1];
    } else if (f[0] == "P" && f.size() == 4) {
      current = nullptr;
      refusals[win::UnescapeField(f[2])] = Verdict{f[1], win::UnescapeField(f[3]), false};
    }
  }
  // For a file and an identity: its refusal while the identity is the
  // refusal's, else its kept verdict while that holds, else nothing. Each
  // look on a copy, since a look forgets a refusal of another identity.
  auto checkFind = [&](const std::string& path, const std::string& identity) {
    const auto refused = refusals.find(path);
    const auto tried = verdicts.find(path);
    const Verdict* expected = nullptr;
    if (refused != refusals.end() && refused->second.identity == identity)
      expected = &refused->second;
    else if (holds && tried != verdicts.end() && tried->second.identity == identity && tried->second.librariesHold)
      expected = &tried->second;
    PluginCheckCache look = cache;
    const PluginCheckCache::Entry* found = look.Find(path, identity);
    if ((found != nullptr) != (expected != nullptr) ||
        (found && (found->identity != identity || found->loads != expected->loads || found->why != expected->why))) {
      std::fprintf(stderr, "a kept verdict or refusal found when it should not be, missed, or another\n");
      __builtin_trap();
    }
    if (refused != refusals.end() && refused->second.identity != identity &&
        look.Text().find("P\t" + refused->second.identity + "\t" + win::EscapeField(path) + "\t") !=
            std::string::npos) {
      std::fprintf(stderr, "a refusal of a file that changed was kept\n");
      __builtin_trap();
    }
  };
  for (const auto* kind : {&verdicts, &refusals})
    for (const auto& [path, verdict] : *kind) {
      checkFind(path, verdict.identity);
      checkFind(path, verdict.identity + "x");
    }
  // What it keeps is written whole and read back the same.
  cache.Write(file);
  PluginCheckCache again;
  again.Read(file);
  if (again.Text() != kept) {
    std::fprintf(stderr, "the verdicts written to the file read back differently\n");
    __builtin_trap();
  }
  // The user's way back forgets every refusal, the program's and the
  // trials', and keeps every pass as it was.
  const auto Lines = [](const std::string& text, const std::string& start) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (line.compare(0, start.size(), start) == 0) lines.push_back(line);
    return lines;
  };
  const bool anyRefused = !Lines(kept, "P\t").empty() || !Lines(kept, "F\t0\t").empty();
  const std::vector<std::string> forgotten = again.ForgetRefusals();
  const std::string after = again.Text();
  if (!Lines(after, "P\t").empty() || !Lines(after, "F\t0\t").empty() || forgotten.empty() == anyRefused ||
      Lines(after, "F\t1\t") != Lines(kept, "F\t1\t")) {
    std::fprintf(stderr, "forgetting the refusals kept one, named none, or lost a pass\n");
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> parts = SplitAtNul(data, size);
  std::string report;
  for (std::size_t i = 1; i < parts.size(); ++i) report += (i > 1 ? std::string(1, '\0') : "") + parts[i];

  PluginCheckCache first;
  first.Parse(parts[0]);
  const std::string written = first.Text();
  PluginCheckCache again;
  again.Parse(written);
  if (again.Text() != written) {
    std::fprintf(stderr, "the verdicts written read back differently\n");
    __builtin_trap();
  }

  CheckFile(WithIdentities(parts[0]));

  const win::ModuleTrialReport read = win::ReadModuleTrialReport(report);
  const std::set<std::string> own(read.helperLibraries.begin(), read.helperLibraries.end());
  std::set<std::string> listed;
  if (own.size() != read.helperLibraries.size()) __builtin_trap();
  for (const std::string& library : read.libraries) {
    if (library.empty() || library.front() != '/' || own.count(library) || !listed.insert(library).second)
      __builtin_trap();
  }
  for (const std::string& library : read.helperLibraries)
    if (library.empty() || library.front() != '/') __builtin_trap();

  // The verdict on the file: a pass only for a helper that began, finished
  // the file, refused nothing, failed in nothing and exited 0 by itself;
  // a reason for anything else; the libraries as reported.
  for (const int status : {W_EXITCODE(0, 0), W_EXITCODE(1, 0), W_EXITCODE(127, 0), W_EXITCODE(0, SIGSEGV),
                           W_EXITCODE(0, SIGKILL), W_EXITCODE(0, SIGTERM)}) {
    const win::ModuleTrial trial = win::JudgeModuleTrial("rvplugcheck", status, read);
    const bool passes = read.began && read.finished && read.helperFailure.empty() && read.refusal.empty() &&
                        WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if ((trial.outcome == win::ModuleTrial::kPassed) != passes || trial.why.empty() != passes ||
        (trial.outcome == win::ModuleTrial::kNoHelper) != !read.began || trial.libraries != read.libraries ||
        trial.helperLibraries != read.helperLibraries) {
      std::fprintf(stderr, "a helper's end judged against its report\n");
      __builtin_trap();
    }
  }
  return 0;
}
