/*
 * Turns what a helper process wrote about a plug-in trial into a verdict. ReadModuleTrialReport
 * splits each line into tab-separated fields with SplitTabs, reads the first field as a one-letter
 * tag and unescapes text with UnescapeField, the inverse of EscapeField. JudgeModuleTrial then
 * weighs that report against the helper's wait status. It checks its cases in a fixed order, and
 * the first that matches sets the outcome and the reason. ExitText words the status for those
 * reasons.
 */
#include "win/modulecheck.h"

#include "ModuleTrialReport.h"

#include "win/spawn.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace win {
namespace detail {

// A status ended by a signal is worded by SignalText; any other is read as an exit, so exit 3
// gives "exit status 3".
std::string ExitText(int status) {
  return WIFSIGNALED(status) ? SignalText(WTERMSIG(status)) : "exit status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace detail

using detail::ExitText;

ModuleTrial JudgeModuleTrial(const std::string& helper, int status, const ModuleTrialReport& report) {
  ModuleTrial trial;
  trial.libraries = report.libraries;
  trial.helperLibraries = report.helperLibraries;
  // A signal counts against the file only when the report named that same signal with its own flag
  // set; any other signal is charged to the helper as an end from outside.
  const bool signalled = WIFSIGNALED(status);
  if (!report.began) {
    trial.outcome = ModuleTrial::kNoHelper;
    trial.why = helper + " ended before it began, with " + ExitText(status);
  } else if (!report.helperFailure.empty()) {
    trial.outcome = ModuleTrial::kHelperFailed;
    trial.why = helper + ": " + report.helperFailure;
  } else if (signalled && !(report.signal == WTERMSIG(status) && report.signalOwn)) {
    trial.outcome = ModuleTrial::kHelperFailed;
    trial.why = "a trial load was ended from outside, by " + ExitText(status);
  } else if (signalled) {
    trial.outcome = ModuleTrial::kFailed;
    trial.why = "a trial load ended with " + ExitText(status);
  } else if (!report.refusal.empty()) {
    trial.outcome = ModuleTrial::kFailed;
    trial.why = report.refusal;
  } else if (!report.finished) {
    // Even exit status 0 fails here when no F line arrived, since the load never said it finished.
    trial.outcome = ModuleTrial::kFailed;
    trial.why = "a trial load ended with " + ExitText(status) + " before it finished";
  } else if (WEXITSTATUS(status) != 0) {
    trial.outcome = ModuleTrial::kFailed;
    trial.why = "a trial load ended with " + ExitText(status);
  } else {
    trial.outcome = ModuleTrial::kPassed;
  }
  return trial;
}

std::string EscapeField(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Backslash is doubled so that an escaped tab or newline cannot be mistaken for a literal
    // backslash followed by t or n.
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::string UnescapeField(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A lone trailing backslash is kept as is; any escaped character other than t or n stands for
    // itself, so two backslashes give one.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
  }
  return out;
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    // Empty fields are kept: "a\t\tb" gives three fields, and an empty line gives one empty field.
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

ModuleTrialReport ReadModuleTrialReport(const std::string& text) {
  ModuleTrialReport report;
  std::istringstream in(text);
  std::set<std::string> listed, own;
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> f = SplitTabs(line);
    // A line with an unknown tag or the wrong field count is skipped, and a later X, R or W line
    // replaces an earlier one.
    if (f.size() == 1 && f[0] == "B") {
      report.began = true;
    } else if (f.size() == 1 && f[0] == "F") {
      report.finished = true;
    } else if (f.size() == 2 && f[0] == "X") {
      report.helperFailure = UnescapeField(f[1]);
    } else if (f.size() == 2 && f[0] == "R") {
      report.refusal = UnescapeField(f[1]);
    } else if (f.size() == 2 && f[0] == "W") {
      report.waiting = UnescapeField(f[1]);
    } else if (f.size() == 3 && f[0] == "S" && (f[2] == "0" || f[2] == "1")) {
      const int signal = std::atoi(f[1].c_str());
      // A signal outside 1 to NSIG-1 (atoi gives 0 for non-digits) leaves any earlier signal in
      // place.
      if (signal > 0 && signal < NSIG) {
        report.signal = signal;
        report.signalOwn = f[2] == "1";
      }
    } else if (f.size() == 2 && (f[0] == "H" || f[0] == "L")) {
      std::string library = UnescapeField(f[1]);
      // Only absolute paths are kept, and the sets drop repeats while the vectors keep first-seen
      // order.
      if (library.empty() || library.front() != '/') continue;
      if (f[0] == "H") {
        if (own.insert(library).second) report.helperLibraries.push_back(std::move(library));
      } else if (listed.insert(library).second) {
        report.libraries.push_back(std::move(library));
      }
    }
  }
  // The helper's own are no file's, whichever line came first.
  std::erase_if(report.libraries, [&own](const std::string& library) { return own.count(library) != 0; });
  return report;
}

}  // namespace win
