// The support topics and the diagnostic report of the Priority Support pane.
#pragma once

#include "support/SystemFacts.h"

#include <string>
#include <vector>

class ServerPlugin;

class Help {
 public:
  struct Topic {
    std::wstring label;
    std::wstring recipient;
    std::wstring subject;
  };
  // The recipient of every topic: a setting of the build.
  static const wchar_t* const kSupportAddress;
  static constexpr const wchar_t* kLineBreak = L"\r\n";

  explicit Help(std::wstring recipient = kSupportAddress);

  const std::wstring& Recipient() const { return m_recipient; }
  // False for an address that can reach no one: not of the form
  // local@domain, or a domain kept for examples and tests (RFC 2606:
  // .test, .example, .invalid, .localhost, example.com/.net/.org), such
  // as the placeholder a build has when no address was given.
  static bool IsRealAddress(const std::wstring& address);

  // Built on first call, in menu order.
  const std::vector<Topic>& Topics();

  // The whole mail body: the question, then the program part (name,
  // version, plug-ins) and the system part when asked for, each else
  // "Disabled".
  static std::wstring Body(const std::wstring& question, bool programPart, bool systemPart,
                           const std::vector<ServerPlugin*>& plugins, const SystemFacts& facts);
  // One line per plug-in: name, version, handle; or "NO PLUGINS LOADED".
  static std::wstring PluginPart(const std::vector<ServerPlugin*>& plugins);
  // The kernel and distribution lines.
  static std::wstring SystemPart(const SystemFacts& facts);
  // "<name>: major.minor Build: build (major.minor.build)" and the platform
  // line, or the name and why its version is unknown.
  static std::wstring LibraryVersion(const SystemFacts::Library& library);

 private:
  std::wstring m_recipient;
  std::vector<Topic> m_topics;
};
