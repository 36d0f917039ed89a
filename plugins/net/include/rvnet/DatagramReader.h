// Reads the fields of one received datagram without ever reading past its
// end: every read says whether the field was there, and a failed read moves
// nothing. Numbers are little-endian; strings are 8-bit text ended by NUL.
#pragma once

#include <cstdint>
#include <string_view>

namespace rvnet {

class DatagramReader {
 public:
  DatagramReader(const char* bytes, int length, int position = 0);

  int Position() const { return m_position; }
  int Remaining() const { return m_length - m_position; }
  bool AtEnd() const { return m_position >= m_length; }

  bool Skip(int count);
  bool PeekByte(std::uint8_t& value) const;
  // The byte `offset` bytes past the position, when the datagram has it.
  bool PeekByteAt(int offset, std::uint8_t& value) const;
  bool ReadByte(std::uint8_t& value);
  bool ReadInt16(std::int16_t& value);
  bool ReadUInt16(std::uint16_t& value);
  bool ReadInt32(std::int32_t& value);
  bool ReadFloat(float& value);
  // A string whose NUL lies inside the datagram; the NUL is consumed.
  bool ReadString(std::string_view& text);
  // The text up to the next NUL or the end of the datagram, whichever comes
  // first; a NUL found is consumed.
  std::string_view ReadStringOrRest();

 private:
  const char* m_bytes;
  int m_length;
  int m_position;
};

}  // namespace rvnet
