/*
 * Holds one reply datagram in a buffer of kCapacity plus one byte and reads its trailer.
 * ParseTrailer notes whether "\final\" occurs. It takes the packet number after the last dot and
 * the query id after the backslash before it. It then writes NULs so that Text ends before the key
 * ahead of the id. Reuse readies the packet for another datagram. Compact trims the buffer to the
 * received length.
 */
#include "gamespy1/ReplyPacket.h"

#include <algorithm>
#include <cstring>

#include "gamespy/DecimalText.h"

namespace gamespy1 {

namespace {

constexpr int kMinimumLength = 12;
constexpr std::string_view kFinalKey = "\\final\\";

// The last occurrence of c in [0, end), or -1.
int FindBack(const char* data, int end, char c) {
  for (int i = end - 1; i >= 0; --i)
    if (data[i] == c) return i;
  return -1;
}

}  // namespace

ReplyPacket::ReplyPacket() : m_data(kCapacity + 1, '\0') {}

void ReplyPacket::Assign(std::string_view bytes) {
  // Reuse restores the full buffer, which Compact may have shrunk, before the copy.
  Reuse();
  // Longer input is cut to kCapacity bytes.
  length = static_cast<int>(std::min<std::size_t>(bytes.size(), kCapacity));
  std::memcpy(m_data.data(), bytes.data(), static_cast<std::size_t>(length));
}

void ReplyPacket::Reuse() {
  queryId = 0;
  packetNumber = 0;
  length = 0;
  m_final = false;
  m_data.resize(kCapacity + 1);
}

void ReplyPacket::Compact() {
  m_data.resize(static_cast<std::size_t>(std::max(length, 0)) + 1);
  m_data.shrink_to_fit();
}

bool ReplyPacket::ParseTrailer() {
  if (length < kMinimumLength) return false;
  char* data = m_data.data();
  // The buffer has one byte more than the capacity for this NUL.
  data[length] = '\0';
  m_final = std::string_view(data, static_cast<std::size_t>(length)).find(kFinalKey) !=
            std::string_view::npos;

  // Example: a text ending "\key\7.2" gives packetNumber 2 and queryId 7, and Text then ends
  // before "\key".
  const int dot = FindBack(data, length, '.');
  if (dot < 0) return false;
  packetNumber = gamespy::ParseDecimal(data + dot + 1);
  data[dot] = '\0';

  const int idStart = FindBack(data, dot, '\\');
  if (idStart < 0) return false;
  queryId = gamespy::ParseDecimal(data + idStart + 1);
  data[idStart] = '\0';

  const int keyStart = FindBack(data, idStart, '\\');
  if (keyStart < 0) return false;
  data[keyStart] = '\0';
  return true;
}

std::string_view ReplyPacket::Text() const {
  // strnlen stops at the first NUL, which ParseTrailer may have written inside the data.
  return {m_data.data(), ::strnlen(m_data.data(), m_data.size())};
}

}  // namespace gamespy1
