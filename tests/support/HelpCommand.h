// The commands the help gives, taken from the page the build installs and
// run as the user who reads it would.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// The text of `<pre id="ID">` in the help page of `programFolder`, its HTML
// read back to text; empty when the page has none.
inline std::string HelpCommand(const std::filesystem::path& programFolder, const std::string& id) {
  std::ifstream file(programFolder / "help" / "index.html");
  std::stringstream page;
  page << file.rdbuf();
  std::smatch found;
  const std::string text = page.str();
  if (!std::regex_search(text, found, std::regex("<pre id=\"" + id + "\">([^<]*)</pre>"))) return {};
  std::string command = found[1];
  for (const auto& [entity, character] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}})
    for (std::size_t at; (at = command.find(entity)) != std::string::npos;)
      command.replace(at, std::strlen(entity), character);
  return command;
}

// The ids of every `<pre id="...">` of that page: the commands it gives.
inline std::vector<std::string> HelpCommandIds(const std::filesystem::path& programFolder) {
  std::ifstream file(programFolder / "help" / "index.html");
  std::stringstream page;
  page << file.rdbuf();
  const std::string text = page.str();
  std::vector<std::string> ids;
  const std::regex pre("<pre id=\"([^\"]+)\">");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pre); it != std::sregex_iterator(); ++it)
    ids.push_back((*it)[1]);
  return ids;
}

// Runs a shell command as a user at `home` would, with the settings in their
// usual place and a runtime folder of the session's own (no instance of
// Ravensight running there unless the command names another); its exit
// status, what it printed in `output`.
inline int RunAsUser(const std::string& command, const std::filesystem::path& home, std::string& output) {
  const auto script = home / "command.sh";
  std::ofstream(script) << command << "\n";
  const auto printed = home / "printed";
  const std::string line = "cd '" + home.string() + "' && env -u XDG_CONFIG_HOME -u RAVENSIGHT_REGISTRY HOME='" +
                           home.string() + "' XDG_RUNTIME_DIR='" + (home / "run").string() + "' bash '" + script.string() + "' </dev/null >'" + printed.string() +
                           "' 2>&1";
  const int status = std::system(line.c_str());
  std::ifstream in(printed);
  output.assign(std::istreambuf_iterator<char>(in), {});
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
