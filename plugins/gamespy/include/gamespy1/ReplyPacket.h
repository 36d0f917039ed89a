// One received datagram of a GameSpy-1 reply. Its text ends with the trailer
// "\queryid\<id>.<packet number>" (a "\final\" may stand before or after it);
// ParseTrailer reads and cuts the trailer, leaving the pairs for the parser.
#pragma once

#include <string_view>
#include <vector>

namespace gamespy1 {

class ReplyPacket {
 public:
  static constexpr int kCapacity = 65535;

  ReplyPacket();

  // The receive buffer: Capacity() bytes, and room for the NUL after them.
  char* Data() { return m_data.data(); }
  int Capacity() const { return kCapacity; }
  // Takes the bytes as if received (cut at the capacity).
  void Assign(std::string_view bytes);
  // Empties the packet for the next receive, with its full buffer.
  void Reuse();
  // Gives back the unused part of the buffer while the packet waits its turn.
  void Compact();

  // False when the datagram is unusable: shorter than 12 bytes, or without a
  // '.', or without two backslashes before it.
  bool ParseTrailer();
  // After ParseTrailer: the text before the trailer, up to its first NUL.
  std::string_view Text() const;
  // After ParseTrailer: the datagram carried the key "final" (the reply's
  // last packet).
  bool HasFinal() const { return m_final; }

  int queryId = 0;
  int packetNumber = 0;
  // Bytes received; -1 after a failed receive.
  int length = 0;

 private:
  std::vector<char> m_data;
  bool m_final = false;
};

}  // namespace gamespy1
