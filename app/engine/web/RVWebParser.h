// Web pages of a server: the template language (ProcessTemplate and its
// helpers) and the start of one output pass per check (SetServer, Start).
//
// The server manager makes one on its stack after a check, points it at the
// server and starts it; the pass runs on a thread of the WebPassSet and
// outlives the object. Start marks the server's data as writing web pages
// before the thread runs, so no second pass starts and the server cannot be
// deleted until the pass has ended.
//
// RuntimeServerData::Clear, on a change of plug-in, keeps the writing mark. The
// pass (WebOutputPass) takes its WebSnapshot in one short reader bracket and
// holds no lock afterwards. The template scanner (RVWebParser_Template.cpp,
// tags in RVWebParserTypes.h) is a set of Spirit classic rules with our own
// ASCII-only case-insensitive literal, built for each page: passes of several
// servers run at once and share no parser state (a Spirit grammar<> keeps its
// definitions in process-wide lists, which is why none is used here).
//
// Templates, the style file and pages written over are regular files only
// (win::RegularFile): a named pipe, a device, a link to one or a socket is
// refused before it is read, with its reason in the error window ("Web Parser
// Error", as every web problem), and the other pages are made; folders among
// the templates are passed over. Bounds no real template reaches: a template or
// CSSTemplate.css holds at most 16 MB (kMaxFileBytes; a larger one is refused),
// a page at most 64 MB (kMaxPageBytes; it is neither published nor uploaded). A
// template folder that is the local folder in another spelling or through a
// link (SameFolder, resolved at pass time) ends the pass with the settings
// pane's message and switches web output off. Pages kept only for the upload
// are tmpfile()s. The style file is read at a pass's first "<head>" and kept in
// the WebJob for the pass's other heads and pages; a missing one names its
// folder. Problems go through the server's WebReports, kept by the WebPassSet
// per server handle.
//
// A pass stops at a quit (win::IsShuttingDown, or the set's own flag) between
// any two pieces of a file it reads and any two pieces of a page it writes, so
// also within one endless line. The credits text is kCreditsText.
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
