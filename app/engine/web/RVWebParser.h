// Web pages of a server: the template language (ProcessTemplate and its
// helpers) and the start of one output pass per check (SetServer, Start).
//
// The server manager makes one on its stack after a check, points it at the
// server and starts it; the pass runs on a thread of the WebPassSet and
// outlives the object. Start marks the server's data as writing web pages
// before the thread runs, so no second pass starts and the server cannot be
// deleted until the pass has ended.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

class RuntimeServerData;
class RVSettings;
class ServerPlugin;
class WebPassSet;
struct WebJob;
namespace RVWebParserTypes {
class PageWriter;
}

class RVWebParser {
 public:
  explicit RVWebParser(WebPassSet& passes) : m_passes(passes) {}

  void SetServer(RVSettings* settings, RuntimeServerData* data, ServerPlugin* plugin);
  // Copies the settings (under their read lock), marks the data and starts
  // the pass. 1, or 0 when no server was set or passes are shut down (the
  // mark is then taken back).
  int Start();

  // Bounds that no real template reaches: a template or the style file is
  // used only up to kMaxFileBytes, a page is cut at kMaxPageBytes (a style
  // file of 1 MB and 500 "<head>" tags would make 500 MB at every refresh).
  static constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;
  static constexpr std::size_t kMaxPageBytes = std::size_t{64} << 20;

  enum class Outcome { Written, TooLarge, Stopped };
  // Writes the page of the template text. Line ends are read as LF or CR
  // LF; every line feed is written as CR LF. TooLarge: the page was cut
  // before it passed kMaxPageBytes. Stopped: `stopped`, asked before every
  // write, said so, and the page was left unfinished.
  static Outcome ProcessTemplate(std::string_view text, std::FILE* output, WebJob* job,
                                 const std::function<bool()>& stopped = {});
  // & < > " ' as entities; nothing is escaped twice.
  static void EscapeHtml(std::wstring& text);
  // Each character, or each entity whole, followed by "<BR>".
  static void WriteVertical(RVWebParserTypes::PageWriter& output, std::string text);

 private:
  WebPassSet& m_passes;
  RVSettings* m_settings = nullptr;
  RuntimeServerData* m_data = nullptr;
  ServerPlugin* m_plugin = nullptr;
};
