// rvrc: turns a module's resource script into C++ data that the platform
// layer's LoadString and LoadIcon read through the symbol rv_module_resources.
//
//   rvrc <script> <output.cpp> <depfile> [NAME=value ...]
//
// Script lines:
//   STRING <id> "text"   UTF-8 text with the escapes \n \t \r \" \\ \xHH;
//                        @NAME@ becomes the value given for NAME (the build
//                        gives RV_VERSION, so the version has one source)
//   ICON <id> path.png   a PNG file, relative to the script (quotes allowed)
//   # comment            blank lines are ignored too
// Ids are 0..65535; strings and icons have separate ids, each used once.
// The depfile (Ninja format) names the icons, so that editing one rebuilds.
//
// Resources are data, not ELF sections: rv_module_resources(target script)
// (cmake/RavensightModules.cmake) runs rvrc on a module's script. An \xHH
// escape is one byte; the result must be valid UTF-8, and \x00 is refused. A
// repeated id is an error naming both lines. The output defines extern "C"
// const win::ResourceTable rv_module_resources (default visibility;
// executables export it with --export-dynamic-symbol). Errors read
// "script:line: error: ..." and exit 1; nothing is written then.
#include "win/utf8.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
  unsigned id;
  std::string data;  // UTF-8 text, or the PNG file's bytes
  std::string file;  // icons: the resolved path
  int line;
};

class ScriptError {
 public:
  ScriptError(int line, std::string message) : line(line), message(std::move(message)) {}
  int line;
  std::string message;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

// The rest of a line after an item: nothing, or a comment.
void ExpectEnd(std::string_view rest, int line) {
  rest = TrimLeft(rest);
  if (!rest.empty() && rest.front() != '#')
    throw ScriptError(line, "unexpected text after the item: '" + std::string(rest) + "'");
}

std::string_view NextWord(std::string_view& s) {
  s = TrimLeft(s);
  std::size_t n = 0;
  while (n < s.size() && !IsBlank(s[n])) ++n;
  std::string_view word = s.substr(0, n);
  s.remove_prefix(n);
  return word;
}

unsigned ParseId(std::string_view word, int line) {
  if (word.empty()) throw ScriptError(line, "missing id");
  unsigned long value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') throw ScriptError(line, "id '" + std::string(word) + "' is not a decimal number");
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535) throw ScriptError(line, "id " + std::string(word) + " is out of range 0..65535");
  }
  return static_cast<unsigned>(value);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A quoted text with C escapes; `s` starts at the opening quote and is left
// after the closing one.
std::string ParseQuoted(std::string_view& s, int line) {
  if (s.empty() || s.front() != '"') throw ScriptError(line, "expected a text in double quotes");
  s.remove_prefix(1);
  std::string out;
  while (true) {
    if (s.empty()) throw ScriptError(line, "text has no closing double quote");
    char c = s.front();
    s.remove_prefix(1);
    if (c == '"') break;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (s.empty()) throw ScriptError(line, "text has no closing double quote");
    char e = s.front();
    s.remove_prefix(1);
    switch (e) {
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case 'x': {
        int hi = s.size() >= 1 ? HexValue(s[0]) : -1;
        int lo = s.size() >= 2 ? HexValue(s[1]) : -1;
        if (hi < 0 || lo < 0) throw ScriptError(line, "\\x needs two hexadecimal digits");
        int value = hi * 16 + lo;
        if (value == 0) throw ScriptError(line, "\\x00 would end the text early");
        out.push_back(static_cast<char>(value));
        s.remove_prefix(2);
        break;
      }
      default:
        throw ScriptError(line, std::string("unknown escape \\") + e +
                                    " (use \\n \\t \\r \\\" \\\\ or \\xHH)");
    }
  }
  if (!win::IsUtf8(out))
    throw ScriptError(line, "text is not valid UTF-8 (\\xHH gives one byte: write the character "
                            "itself or all of its UTF-8 bytes)");
  return out;
}

std::optional<std::string> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

using Values = std::map<std::string, std::string>;

// Every "@NAME@" of a given NAME replaced by its value; other '@' stay.
std::string Substitute(std::string text, const Values& values) {
  for (const auto& [name, value] : values) {
    const std::string token = "@" + name + "@";
    for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
      text.replace(at, token.size(), value);
  }
  return text;
}

class Script {
 public:
  Script(fs::path path, Values values) : m_path(std::move(path)), m_values(std::move(values)) {}

  void Parse(const std::string& text) {
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    while (std::getline(in, raw)) {
      ++line;
      if (line == 1 && raw.rfind("\xEF\xBB\xBF", 0) == 0) raw.erase(0, 3);
      if (!raw.empty() && raw.back() == '\r') raw.pop_back();
      ParseLine(raw, line);
    }
  }

  const std::map<unsigned, Entry>& Strings() const { return m_strings; }
  const std::map<unsigned, Entry>& Icons() const { return m_icons; }

 private:
  void ParseLine(std::string_view s, int line) {
    s = TrimLeft(s);
    if (s.empty() || s.front() == '#') return;
    std::string_view keyword = NextWord(s);
    if (keyword == "STRING") {
      unsigned id = ParseId(NextWord(s), line);
      s = TrimLeft(s);
      std::string text = Substitute(ParseQuoted(s, line), m_values);
      ExpectEnd(s, line);
      Add(m_strings, "STRING", Entry{id, std::move(text), {}, line});
    } else if (keyword == "ICON") {
      unsigned id = ParseId(NextWord(s), line);
      s = TrimLeft(s);
      std::string name;
      if (!s.empty() && s.front() == '"') {
        name = ParseQuoted(s, line);
      } else {
        name = std::string(NextWord(s));
      }
      ExpectEnd(s, line);
      if (name.empty()) throw ScriptError(line, "ICON needs a file name");
      fs::path file = m_path.parent_path() / name;
      auto data = ReadFile(file);
      if (!data) throw ScriptError(line, "cannot read icon file " + file.string());
      if (data->size() < 8 || data->compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
        throw ScriptError(line, "icon file " + file.string() + " is not a PNG image");
      Add(m_icons, "ICON", Entry{id, std::move(*data), file.string(), line});
    } else {
      throw ScriptError(line, "unknown item '" + std::string(keyword) +
                                  "' (expected STRING, ICON or a # comment)");
    }
  }

  static void Add(std::map<unsigned, Entry>& map, const char* kind, Entry entry) {
    auto it = map.find(entry.id);
    if (it != map.end())
      throw ScriptError(entry.line, std::string(kind) + " " + std::to_string(entry.id) +
                                        " is already defined on line " +
                                        std::to_string(it->second.line));
    map.emplace(entry.id, std::move(entry));
  }

  fs::path m_path;
  Values m_values;
  std::map<unsigned, Entry> m_strings;
  std::map<unsigned, Entry> m_icons;
};

// Octal escapes never swallow the character after them (hex escapes would).
std::string CLiteral(const std::string& bytes) {
  std::string out = "\"";
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c < 0x7F && c != '?') {  // '?' could start a trigraph
      out += ch;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string Generate(const Script& script, const std::string& scriptName) {
  std::ostringstream out;
  out << "// Generated by rvrc from " << scriptName << ". Do not edit.\n"
      << "#include \"win/resource.h\"\n\nnamespace {\n";
  if (!script.Strings().empty()) {
    out << "const win::ResourceString kStrings[] = {\n";
    for (const auto& [id, e] : script.Strings())
      out << "    {" << id << "u, " << CLiteral(e.data) << "},\n";
    out << "};\n";
  }
  for (const auto& [id, e] : script.Icons()) {
    out << "const unsigned char kIcon" << id << "[] = {";
    for (std::size_t i = 0; i < e.data.size(); ++i) {
      if (i % 16 == 0) out << "\n    ";
      out << static_cast<unsigned>(static_cast<unsigned char>(e.data[i])) << ",";
    }
    out << "\n};\n";
  }
  if (!script.Icons().empty()) {
    out << "const win::ResourceIcon kIcons[] = {\n";
    for (const auto& [id, e] : script.Icons())
      out << "    {" << id << "u, kIcon" << id << ", sizeof kIcon" << id << "},\n";
    out << "};\n";
  }
  out << "}  // namespace\n\n"
      << "extern \"C\" __attribute__((visibility(\"default\"))) const win::ResourceTable "
         "rv_module_resources = {\n"
      << "    win::kResourceTableVersion,\n"
      << "    " << (script.Strings().empty() ? "nullptr" : "kStrings") << ", "
      << script.Strings().size() << ",\n"
      << "    " << (script.Icons().empty() ? "nullptr" : "kIcons") << ", "
      << script.Icons().size() << ",\n};\n";
  return out.str();
}

std::string DepfileEscape(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

// Written beside the target and renamed over it, so that a failed run never
// leaves half a file.
bool WriteAtomically(const fs::path& path, const std::string& data) {
  fs::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out || !(out << data) || !out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  Values values;
  for (int i = 4; i < argc; ++i) {
    const std::string definition = argv[i];
    const std::size_t equals = definition.find('=');
    if (equals == 0 || equals == std::string::npos) {
      argc = 0;  // the usage below
      break;
    }
    values[definition.substr(0, equals)] = definition.substr(equals + 1);
  }
  if (argc < 4) {
    std::cerr << "usage: rvrc <script> <output.cpp> <depfile> [NAME=value ...]\n";
    return 2;
  }
  fs::path scriptPath = argv[1];
  fs::path outPath = argv[2];
  fs::path depPath = argv[3];
  auto text = ReadFile(scriptPath);
  if (!text) {
    std::cerr << scriptPath.string() << ": error: cannot read the resource script\n";
    return 1;
  }
  Script script(scriptPath, std::move(values));
  try {
    script.Parse(*text);
  } catch (const ScriptError& e) {
    std::cerr << scriptPath.string() << ":" << e.line << ": error: " << e.message << "\n";
    return 1;
  }
  std::string dep = DepfileEscape(outPath.string()) + ":";
  for (const auto& [id, e] : script.Icons()) dep += " " + DepfileEscape(e.file);
  dep += "\n";
  if (!WriteAtomically(outPath, Generate(script, scriptPath.filename().string())) ||
      !WriteAtomically(depPath, dep)) {
    std::cerr << "rvrc: error: cannot write " << outPath.string() << " or " << depPath.string()
              << "\n";
    return 1;
  }
  return 0;
}
