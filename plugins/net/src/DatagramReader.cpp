/*
 * Reads the fields of one datagram held in a borrowed buffer through a bounded cursor. The
 * constructor clamps the length and start position. Each read checks Remaining first, so nothing
 * is read past the end, and a failed read leaves the position unchanged.
 */
#include "rvnet/DatagramReader.h"

#include <cstring>

namespace rvnet {

// A null buffer or a non-positive length gives an empty datagram. The position is clamped into
// 0..length: a length of 10 with a position of 15 starts at 10.
DatagramReader::DatagramReader(const char* bytes, int length, int position)
    : m_bytes(bytes),
      m_length(bytes && length > 0 ? length : 0),
      m_position(position < 0 ? 0 : position) {
  if (m_position > m_length) m_position = m_length;
}

bool DatagramReader::Skip(int count) {
  // Negative counts are rejected, so the cursor never moves back.
  if (count < 0 || count > Remaining()) return false;
  m_position += count;
  return true;
}

bool DatagramReader::PeekByte(std::uint8_t& value) const {
  if (AtEnd()) return false;
  value = static_cast<std::uint8_t>(m_bytes[m_position]);
  return true;
}

bool DatagramReader::PeekByteAt(int offset, std::uint8_t& value) const {
  // Offset 0 is the byte PeekByte returns.
  if (offset < 0 || offset >= Remaining()) return false;
  value = static_cast<std::uint8_t>(m_bytes[m_position + offset]);
  return true;
}

// Skip(1) cannot fail after a successful peek, so the position moves only when a byte was there.
bool DatagramReader::ReadByte(std::uint8_t& value) { return PeekByte(value) && Skip(1); }

bool DatagramReader::ReadUInt16(std::uint16_t& value) {
  if (Remaining() < 2) return false;
  const auto* p = reinterpret_cast<const std::uint8_t*>(m_bytes + m_position);
  // Little-endian: the bytes 0x34 0x12 give 0x1234.
  value = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  m_position += 2;
  return true;
}

bool DatagramReader::ReadInt16(std::int16_t& value) {
  std::uint16_t raw = 0;
  if (!ReadUInt16(raw)) return false;
  value = static_cast<std::int16_t>(raw);
  return true;
}

bool DatagramReader::ReadInt32(std::int32_t& value) {
  if (Remaining() < 4) return false;
  const auto* p = reinterpret_cast<const std::uint8_t*>(m_bytes + m_position);
  // Each byte is widened to uint32 before it is shifted, so the top byte never shifts into a
  // signed int's sign bit.
  value = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
      (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
  m_position += 4;
  return true;
}

bool DatagramReader::ReadFloat(float& value) {
  std::int32_t raw = 0;
  if (!ReadInt32(raw)) return false;
  static_assert(sizeof raw == sizeof value);
  // Copies the four bytes' bits into the float without any numeric conversion.
  std::memcpy(&value, &raw, sizeof value);
  return true;
}

bool DatagramReader::ReadString(std::string_view& text) {
  const void* end =
      AtEnd() ? nullptr
              : std::memchr(m_bytes + m_position, 0, static_cast<std::size_t>(Remaining()));
  if (!end) return false;
  const int size = static_cast<int>(static_cast<const char*>(end) - (m_bytes + m_position));
  text = std::string_view(m_bytes + m_position, static_cast<std::size_t>(size));
  // The +1 consumes the NUL: "ab\0c" read from position 0 gives "ab" and leaves the position at 3.
  m_position += size + 1;
  return true;
}

std::string_view DatagramReader::ReadStringOrRest() {
  std::string_view text;
  if (ReadString(text)) return text;
  // With no NUL, the rest is returned and the position moves to the end; at the end the result is
  // an empty view.
  text = std::string_view(m_bytes + m_position, static_cast<std::size_t>(Remaining()));
  m_position = m_length;
  return text;
}

}  // namespace rvnet
