// The number of echoes per refresh of one server ("PingRetries" in the
// server's plug-in key), kept in the server's record as its session. The
// settings pane changes it on the GUI thread while the server's worker may
// be reading it for the next series.
#pragma once

#include <atomic>
#include <string>

namespace icmp {

struct EchoCount {
  std::atomic<int> value{4};

  // The stored count, or `fallback` when there is none.
  static int ReadStored(const std::wstring& settingsKey, int fallback);
  // False when the store did not take it.
  static bool WriteStored(const std::wstring& settingsKey, int count);
};

}  // namespace icmp
