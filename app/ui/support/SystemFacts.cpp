/*
 * Gathers the facts for the support report; a fact that cannot be read is left empty or unset
 * rather than failing the call. The kernel comes from uname, the distribution from the os-release
 * text through DistributionName, and the library versions from the running Qt, libcurl and
 * libsasl2.
 */
#include "support/SystemFacts.h"

#include <curl/curl.h>
#include <sasl/sasl.h>
#include <sys/utsname.h>

#include <QtGlobal>

#include <fstream>
#include <sstream>

namespace {

// The value of KEY=value or KEY="value" in shell quoting as os-release has it.
std::string Unquote(const std::string& value) {
  // Values shorter than two characters, or not quoted, come back unchanged. "A \"B\"" in double
  // quotes gives A "B", and an unclosed quote reads to the end.
  if (value.size() < 2 || (value.front() != '"' && value.front() != '\'')) return value;
  const char quote = value.front();
  std::string out;
  for (std::size_t i = 1; i < value.size() && value[i] != quote; ++i) {
    // In double quotes a backslash keeps the next character as it is; in single quotes the
    // backslash stays.
    if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

std::string ReadFile(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  // A missing file gives an empty text, which Gather takes as the cue to try the second path.
  if (in) text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string SystemFacts::DistributionName(const std::string& osRelease) {
  std::string pretty, name;
  std::istringstream lines(osRelease);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    // For each key the last line wins, and PRETTY_NAME is preferred whatever the order of the
    // lines.
    if (key == "PRETTY_NAME") pretty = Unquote(line.substr(eq + 1));
    if (key == "NAME") name = Unquote(line.substr(eq + 1));
  }
  return pretty.empty() ? name : pretty;
}

SystemFacts SystemFacts::Gather() {
  SystemFacts facts;
  struct utsname names {};
  if (uname(&names) == 0) facts.kernel = Kernel{names.sysname, names.release, names.version, names.machine};
  std::string osRelease = ReadFile("/etc/os-release");
  if (osRelease.empty()) osRelease = ReadFile("/usr/lib/os-release");
  facts.distribution = DistributionName(osRelease);

  facts.libraries.push_back({L"Qt", std::string(qVersion())});
  const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
  facts.libraries.push_back({L"libcurl", curl && curl->version ? std::optional<std::string>(curl->version) : std::nullopt});
  const char* saslVersion = nullptr;
  int major = 0, minor = 0, step = 0, patch = 0;
  sasl_version_info(nullptr, &saslVersion, &major, &minor, &step, &patch);
  // A 0.0.0 version counts as unknown; the patch number is not reported.
  facts.libraries.push_back(
      {L"libsasl2", major > 0 || minor > 0 || step > 0
                        ? std::optional<std::string>(std::to_string(major) + "." + std::to_string(minor) + "." +
                                                     std::to_string(step))
                        : std::nullopt});
  return facts;
}
