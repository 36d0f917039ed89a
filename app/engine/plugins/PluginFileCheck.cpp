#include "plugins/PluginFileCheck.h"

#include "plugins/PluginCheckCache.h"
#include "plugins/PluginLoadMark.h"

#include "RVServices/RVError.h"
#include "win/module.h"
#include "win/modulecheck.h"
#include "win/registry.h"
#include "win/shutdown.h"
#include "win/text.h"

#include <algorithm>

namespace PluginFileCheck {
namespace {

std::string CacheFile(const std::wstring& named) {
  if (named == L"-") return {};
  return win::WideToUtf8(named.empty() ? DefaultCacheFile() : named);
}

// The kept verdicts, those of files that are gone dropped.
PluginCheckCache ReadCache(const std::string& cacheFile) {
  PluginCheckCache cache;
  if (!cacheFile.empty()) cache.Read(cacheFile);
  cache.ForgetMissing();
  return cache;
}

std::vector<std::wstring> Wide(const std::vector<std::string>& paths) {
  std::vector<std::wstring> wide;
  for (const std::string& path : paths) wide.push_back(win::Utf8ToWide(path));
  return wide;
}

void AddMissing(std::vector<std::string>& paths, const std::vector<std::string>& more) {
  for (const std::string& path : more)
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
}

std::string g_programHelperArgument;

// Once for a check, however many files were not tried.
void ReportNotTried(const std::string& why) {
  RVError::GetInstance()->SetError(
      L"Plugin Error", (L"The plugins could not be checked before loading (" + win::Utf8ToWide(why) +
                        L"). Those not checked before are not loaded; they are checked again at the next "
                        L"start.")
                           .c_str());
}

// Once for a start, however many helpers met such a failure.
void ReportUnconfirmed(const std::string& why) {
  RVError::GetInstance()->SetError(
      L"Plugin Error", (L"A trial load of the plugins failed after a file had passed (" + win::Utf8ToWide(why) +
                        L"), but no file fails when it is tried alone, so none is refused. A plugin that crashes "
                        L"can end the program.")
                           .c_str());
}

}  // namespace

std::vector<Verdict> Check(const std::vector<std::wstring>& paths, const Options& options) {
  std::vector<Verdict> verdicts(paths.size());
  const std::string cacheFile = CacheFile(options.cacheFile);
  PluginCheckCache cache;
  if (!cacheFile.empty()) cache.Read(cacheFile);
  // Files an earlier run of the program was loading when it ended, or that
  // threw there: refused from now on, kept with the verdicts.
  for (const PluginLoadMark::Left& left : PluginLoadMark::TakeLeft())
    cache.KeepLoadRefusal(left.path, left.identity, left.why);
  for (const std::string& notice : PluginLoadMark::TakeNotices())
    RVError::GetInstance()->SetError(L"Plugin Error", win::Utf8ToWide(notice).c_str());

  std::vector<std::size_t> tried;
  std::vector<std::string> files, identities(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string path = win::WideToUtf8(paths[i]);
    bool regular = false;
    identities[i] = PluginCheckCache::Identity(path, &regular);
    // The load refuses what is no regular file, without running any of it.
    if (!regular) continue;
    // A start made again for this file never loads it: it might throw again
    // with the loader locked (also when it changed meanwhile).
    if (std::string why; PluginLoadMark::StartedAgainFor(path, &why)) {
      verdicts[i].kind = Verdict::kRefused;
      verdicts[i].why = win::Utf8ToWide(why);
      verdicts[i].lasting = true;
      verdicts[i].fromCache = true;
      verdicts[i].ground = RefusalText::Ground::kRestart;
      continue;
    }
    if (const PluginCheckCache::Entry* kept = cache.Find(path, identities[i])) {
      verdicts[i].kind = kept->loads ? Verdict::kLoad : Verdict::kRefused;
      verdicts[i].why = win::Utf8ToWide(kept->why);
      verdicts[i].lasting = !kept->loads;
      verdicts[i].fromCache = true;
      verdicts[i].ground = kept->program ? RefusalText::Ground::kEarlierStart : RefusalText::Ground::kTrial;
      continue;
    }
    tried.push_back(i);
    files.push_back(path);
  }

  win::ModuleTrialOptions trialOptions;
  trialOptions.helper =
      win::WideToUtf8(options.helper.empty() ? win::GetProgramFolder() + L"/" + kHelperName : options.helper);
  trialOptions.timeLimitMs = options.timeLimitMs;
  for (const std::wstring& argument : options.fallback) trialOptions.fallback.push_back(win::WideToUtf8(argument));
  if (options.fallback.empty() && !g_programHelperArgument.empty())
    trialOptions.fallback = {win::WideToUtf8(win::GetModuleFileName(nullptr)), g_programHelperArgument};
  trialOptions.parallel = options.parallel;
  trialOptions.progress = options.progress;
  std::string unconfirmed;
  trialOptions.unconfirmed = [&unconfirmed](const std::string& why) {
    if (unconfirmed.empty()) unconfirmed = why;
  };
  const std::vector<win::ModuleTrial> trials = win::RunModuleTrials(files, trialOptions);
  // A quit during the trials: nothing tried is loaded, remembered or
  // reported; the next start tries the files again.
  if (win::IsShuttingDown()) {
    for (std::size_t i : tried) verdicts[i].kind = Verdict::kNotChecked;
    return verdicts;
  }
  std::string noHelper;
  for (std::size_t t = 0; t < trials.size(); ++t) {
    const win::ModuleTrial& trial = trials[t];
    const std::size_t i = tried[t];
    Verdict& verdict = verdicts[i];
    switch (trial.outcome) {
      case win::ModuleTrial::kNotRun: verdict.kind = Verdict::kNotChecked; break;
      // Never loaded untried: a throw out of its static constructor would
      // leave the loader locked for the rest of the run.
      case win::ModuleTrial::kNoHelper:
        verdict.kind = Verdict::kNotTried;
        verdict.why = win::Utf8ToWide(trial.why);
        if (noHelper.empty()) noHelper = trial.why;
        break;
      case win::ModuleTrial::kPassed: break;
      default:
        verdict.kind = Verdict::kRefused;
        verdict.why = win::Utf8ToWide(trial.why);
        verdict.lasting = trial.outcome == win::ModuleTrial::kFailed;
        verdict.ground = trial.outcome == win::ModuleTrial::kFailed     ? RefusalText::Ground::kTrial
                         : trial.outcome == win::ModuleTrial::kTimedOut ? RefusalText::Ground::kTrialNow
                                                                        : RefusalText::Ground::kHelper;
        break;
    }
    if (trial.outcome == win::ModuleTrial::kNotRun) continue;
    const bool kept = trial.outcome == win::ModuleTrial::kPassed || trial.outcome == win::ModuleTrial::kFailed;
    // Unchanged since the helper began, or the verdict is of another file.
    if (!kept || PluginCheckCache::Identity(files[t]) != identities[i]) {
      cache.Forget(files[t]);
      continue;
    }
    PluginCheckCache::Entry entry{trial.outcome == win::ModuleTrial::kPassed, false, identities[i], trial.why, {}};
    for (const std::string& library : trial.libraries)
      entry.libraries.emplace_back(library, cache.LibraryIdentity(library));
    cache.Keep(files[t], std::move(entry));
    std::vector<std::string> helper{trial.helper};
    helper.insert(helper.end(), trial.helperLibraries.begin(), trial.helperLibraries.end());
    cache.SetHelper(helper);
  }
  if (!noHelper.empty()) ReportNotTried(noHelper);
  if (!unconfirmed.empty()) ReportUnconfirmed(unconfirmed);

  if (!cacheFile.empty()) {
    // Files that are gone are forgotten; the others keep their verdicts.
    cache.ForgetMissing();
    if (cache.Changed()) cache.Write(cacheFile);
  }
  return verdicts;
}

std::wstring RefusalReport(const std::wstring& path, const Verdict& verdict, bool advice) {
  return RefusalText::Text(path, verdict.ground, verdict.why, advice);
}

std::wstring DefaultCacheFile() {
  const std::wstring store = win::RegStoreFile();
  const std::size_t slash = store.rfind(L'/');
  return slash == std::wstring::npos ? std::wstring() : store.substr(0, slash + 1) + L"plugin-checks";
}

// With the refusals this process keeps in its loads' marks: the next start
// would take those into the cache.
std::vector<std::wstring> KeptRefusals(const std::wstring& cacheFile) {
  std::vector<std::string> refused = ReadCache(CacheFile(cacheFile)).Refused();
  AddMissing(refused, PluginLoadMark::Refusals());
  return Wide(refused);
}

bool ForgetRefusals(std::vector<std::wstring>& forgotten, std::wstring& why, const std::wstring& cacheFile) {
  const std::string file = CacheFile(cacheFile);
  PluginCheckCache cache = ReadCache(file);
  std::vector<std::string> refused = cache.ForgetRefusals();
  std::string error;
  if (file.empty() || !cache.Changed() || cache.Write(file, &error)) {
    AddMissing(refused, PluginLoadMark::ForgetRefusals());
    forgotten = Wide(refused);
    return true;
  }
  forgotten.clear();
  why = win::Utf8ToWide(error);
  return false;
}

void SetProgramHelper(const std::string& argument) { g_programHelperArgument = argument; }

}  // namespace PluginFileCheck
