// A scripted SMTP server on 127.0.0.1 for what real servers do not do: a
// greeting and replies in any shape (multi-line, split across segments,
// wrong codes, oversized) and silence. One connection at a time.
//
// Each command line the client sends (without its CRLF) goes to the script;
// after a reply that starts with "354" the data up to and including
// "\r\n.\r\n" is one command. The script answers with segments, sent one by
// one with a pause between so that they arrive apart; no segments is
// silence (the connection stays open).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptedSmtpPeer {
 public:
  using Segments = std::vector<std::string>;
  using Script = std::function<Segments(const std::string& command)>;

  ScriptedSmtpPeer(Segments greeting, Script script);
  ScriptedSmtpPeer(const ScriptedSmtpPeer&) = delete;
  ScriptedSmtpPeer& operator=(const ScriptedSmtpPeer&) = delete;
  ~ScriptedSmtpPeer();

  // A well-behaved server that answers by the command's first word
  // (upper-cased; "DATA-END" for the data block), with `replies` over the
  // defaults: EHLO "250-peer\r\n250 AUTH PLAIN LOGIN", HELO, MAIL, RCPT 250,
  // DATA 354, DATA-END 250, QUIT 221, AUTH 235.
  static Script Replies(std::map<std::string, Segments> replies = {});

  std::uint16_t Port() const { return m_port; }
  std::vector<std::string> Commands() const;
  // The command whose first word is that, or "".
  std::string Command(const std::string& verb) const;

 private:
  void Serve();
  void Talk(int client);
  void Record(const std::string& command);
  bool SendSegments(int client, const Segments& segments);

  Segments m_greeting;
  Script m_script;
  int m_listener = -1;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  mutable std::mutex m_lock;
  std::vector<std::string> m_commands;
  std::thread m_thread;
};
