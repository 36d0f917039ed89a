// The copy of one message that a send works on, with the account it goes
// through; a background send owns its own copy.
#pragma once

#include <string>

struct EmailJob {
  std::wstring sendTo;
  std::wstring sendFrom;
  std::wstring address;
  int port = 25;
  std::wstring subject;
  std::wstring body;
  bool useAuth = false;
  std::wstring authUser;
  std::wstring authPass;
  // A PEM file of further trusted CAs for STARTTLS, or empty.
  std::wstring caFile;
  // Connect, each send and each reply.
  int timeoutMs = 60000;
};
