// A trial helper's report as the trials read it while the helper runs
// (win::ReadModuleTrialPieces): the first byte gives the helper's files
// (bits 0-2, 0 to 7) and how its reads cut the report (bits 3-7: the piece
// sizes cycle through a pattern it seeds; 0 one piece), the rest is the
// report. However the reads cut it, the report is read the same; files are
// judged in their order, each once, none still under trial; a pass is given
// only to a file that reported no failure or refusal; libraries are
// absolute, each once, none also the helper's own, and their sum stays
// within a bound whatever the report says (seeds in corpus/trial_stream/).
//
// What the lane's table says of it: a trial helper's report as the trials read
// it while the helper runs (win::ReadModuleTrialPieces, the reading of
// Session::Drain), first byte bits 0-2 the helper's files (0 to 7) and bits 3-7
// how its reads cut the report (0: the most one read gives, else piece sizes of
// 1 to 64 bytes from a pattern it seeds): cut any way, the report is read the
// same as whole; files are judged in their order, each once and none still
// under trial, a pass has no reason and anything else one, libraries are
// absolute, each once, none also the helper's own, and the file's stay within
// the reader's 256 KB bound (seeds in corpus/trial_stream/, among them lines
// longer than a record and library_bound, whose first file's library lines pass
// the 256 KB bound; the lane lets its inputs grow to 300,000 bytes, -max_len)
#include "win/modulecheck.h"

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

using win::ModuleTrial;

bool Same(const ModuleTrial& a, const ModuleTrial& b) {
  return a.outcome == b.outcome && a.why == b.why && a.libraries == b.libraries &&
         a.helperLibraries == b.helperLibraries;
}

bool Same(const win::ModuleTrialReading& a, const win::ModuleTrialReading& b) {
  if (a.begun != b.begun || a.trying != b.trying || a.given.size() != b.given.size()) return false;
  for (std::size_t i = 0; i < a.given.size(); ++i)
    if (a.given[i].first != b.given[i].first || !Same(a.given[i].second, b.given[i].second)) return false;
  const win::ModuleTrialReport &r = a.report, &s = b.report;
  return r.began == s.began && r.finished == s.finished && r.signal == s.signal && r.signalOwn == s.signalOwn &&
         r.helperFailure == s.helperFailure && r.refusal == s.refusal && r.waiting == s.waiting &&
         r.libraries == s.libraries && r.helperLibraries == s.helperLibraries;
}

// Absolute, each once, none in both lists; the file's within a bound.
void CheckLibraries(const std::vector<std::string>& libraries, const std::vector<std::string>& own) {
  std::set<std::string> seen(own.begin(), own.end());
  if (seen.size() != own.size()) __builtin_trap();
  std::size_t bytes = 0;
  for (const std::string& library : libraries) {
    if (library.empty() || library.front() != '/' || !seen.insert(library).second) __builtin_trap();
    bytes += library.size();
  }
  // The reader stops taking library lines at 256 KB of them; one line more
  // may end past it.
  if (bytes > (256u << 10) + (8u << 10)) __builtin_trap();
  for (const std::string& library : own)
    if (library.empty() || library.front() != '/') __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t files = bytes[0] & 7;
  unsigned cut = bytes[0] >> 3;
  const std::string report(reinterpret_cast<const char*>(bytes) + 1, size - 1);

  const win::ModuleTrialReading whole = win::ReadModuleTrialPieces(files, {report});
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < report.size();) {
    // Sizes 1 to 64 from a small generator, or the most a read gives.
    cut = cut * 1103515245u + 12345u;
    const std::size_t piece = bytes[0] >> 3 ? 1 + (cut >> 16) % 64 : 4096;
    pieces.push_back(report.substr(at, piece));
    at += piece;
  }
  const win::ModuleTrialReading read = win::ReadModuleTrialPieces(files, pieces);
  if (!Same(whole, read)) {
    std::fprintf(stderr, "the report read in %zu pieces differs from the report read whole\n", pieces.size());
    __builtin_trap();
  }

  if (read.begun > files || (read.trying && read.begun == 0)) __builtin_trap();
  std::size_t next = 0;
  for (const auto& [index, trial] : read.given) {
    // In order, each once, only files begun and no longer under trial.
    if (index < next || index >= read.begun || (read.trying && index + 1 == read.begun)) __builtin_trap();
    next = index + 1;
    if ((trial.outcome == ModuleTrial::kPassed) != trial.why.empty()) __builtin_trap();
    CheckLibraries(trial.libraries, trial.helperLibraries);
  }
  CheckLibraries(read.report.libraries, read.report.helperLibraries);
  return 0;
}
