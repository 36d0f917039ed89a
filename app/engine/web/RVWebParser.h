// Web pages of a server: the template language (ProcessTemplate and its
// helpers) and the start of one output pass per check (SetServer, Start).
//
// The server manager makes one on its stack after a check, points it at the
// server and starts it; the pass runs on a thread of the WebPassSet and
// outlives the object. Start marks the server's data as writing web pages
// before the thread runs, so no second pass starts and the server cannot be
// deleted until the pass has ended.
#pragma once

#include <cstdio>
#include <istream>
#include <string>

class RuntimeServerData;
class RVSettings;
class ServerPlugin;
class WebPassSet;
struct WebJob;

class RVWebParser {
 public:
  explicit RVWebParser(WebPassSet& passes) : m_passes(passes) {}

  void SetServer(RVSettings* settings, RuntimeServerData* data, ServerPlugin* plugin);
  // Copies the settings (under their read lock), marks the data and starts
  // the pass. 1, or 0 when no server was set or passes are shut down (the
  // mark is then taken back).
  int Start();

  // Reads the template to its end and writes the page. Line ends are read
  // as LF or CR LF; every line feed is written as CR LF.
  static void ProcessTemplate(std::istream& in, std::FILE* output, WebJob* job);
  // & < > " ' as entities; nothing is escaped twice.
  static void EscapeHtml(std::wstring& text);
  // Each character, or each entity whole, followed by "<BR>".
  static void WriteVertical(std::FILE* output, std::string text);

 private:
  WebPassSet& m_passes;
  RVSettings* m_settings = nullptr;
  RuntimeServerData* m_data = nullptr;
  ServerPlugin* m_plugin = nullptr;
};
