/*
 * Reassembles replies that arrive in several datagrams. Add checks the split marker, reads the id,
 * piece count and piece number from a header whose layout depends on Form, and files the piece
 * under Find's entry for that id. Find holds at most kMaxInProgress entries and drops the oldest
 * to make room. When the last missing piece arrives, the pieces are joined in piece-number order
 * into whole, the entry is removed, and only that call returns true.
 */
#include "halflife/SplitReplies.h"

#include <algorithm>
#include <cstring>

namespace halflife {

namespace {

constexpr char kSplit[] = "\xFE\xFF\xFF\xFF";
constexpr char kWhole[] = "\xFF\xFF\xFF\xFF";

std::int32_t ReadInt32(const char* bytes) {
  std::uint32_t u = 0;
  // Little-endian: bytes[3] is the most significant, so 01 00 00 00 reads as 1.
  for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(bytes[i]);
  return static_cast<std::int32_t>(u);
}

}  // namespace

bool SplitReplies::IsPiece(const char* bytes, int length) {
  return length >= 4 && std::memcmp(bytes, kSplit, 4) == 0;
}

SplitReplies::Reply* SplitReplies::Find(std::int32_t id, int count) {
  for (auto it = m_replies.begin(); it != m_replies.end(); ++it) {
    if (it->id != id) continue;
    if (it->count == count) return &*it;
    // Any pieces kept under the old count are lost; a fresh entry with the new count is built
    // below.
    m_replies.erase(it);  // the same id with another count: start again
    break;
  }
  // Evicts from the front, which holds the entry created earliest.
  if (m_replies.size() >= kMaxInProgress) m_replies.pop_front();
  Reply reply;
  reply.id = id;
  reply.count = count;
  reply.pieces.resize(static_cast<std::size_t>(count));
  reply.have.resize(static_cast<std::size_t>(count));
  m_replies.push_back(std::move(reply));
  return &m_replies.back();
}

bool SplitReplies::Add(Form form, const char* bytes, int length, std::string& whole) {
  if (!IsPiece(bytes, length)) return false;
  // HalfLife packs count into the low four bits and number into the high four bits of byte 8, so
  // 0x12 is piece 1 of 2. Source keeps them in bytes 8 and 9.
  const int header = form == Form::HalfLife ? 9 : 10;
  if (length < header) return false;
  const std::int32_t id = ReadInt32(bytes + 4);
  int count = 0;
  int number = 0;
  if (form == Form::HalfLife) {
    const auto packed = static_cast<unsigned char>(bytes[8]);
    count = packed & 0x0F;
    number = packed >> 4;
  } else {
    if (id < 0) return false;  // compressed
    count = static_cast<unsigned char>(bytes[8]);
    number = static_cast<unsigned char>(bytes[9]);
  }
  if (count < 1 || count > kMaxPieces || number >= count) return false;
  Reply* reply = Find(id, count);
  const auto index = static_cast<std::size_t>(number);
  // A repeated piece changes nothing and returns false.
  if (reply->have[index]) return false;
  const std::size_t size = static_cast<std::size_t>(length - header);
  // Going over the limit discards the whole entry, including the pieces already held.
  if (reply->bytes + size > kMaxReplyBytes) {
    m_replies.erase(std::find_if(m_replies.begin(), m_replies.end(), [id](const Reply& r) { return r.id == id; }));
    return false;
  }
  reply->pieces[index].assign(bytes + header, size);
  reply->have[index] = true;
  reply->bytes += size;
  if (++reply->received < reply->count) return false;

  // Source pieces that carry a packet size put it before their bytes: the
  // whole reply's FF FF FF FF then begins two bytes into the first piece.
  std::size_t skip = 0;
  const std::string& first = reply->pieces[0];
  // Applies only when the first piece lacks the marker at offset 0 but has it at offset 2. Pieces
  // no longer than skip add nothing.
  if (form == Form::Source && first.compare(0, 4, kWhole, 4) != 0 && first.size() >= 6 &&
      first.compare(2, 4, kWhole, 4) == 0)
    skip = 2;
  whole.clear();
  for (const std::string& piece : reply->pieces)
    if (piece.size() > skip) whole.append(piece, skip, std::string::npos);
  // Removes the entry by id; reply dangles after this line.
  m_replies.erase(std::find_if(m_replies.begin(), m_replies.end(), [id](const Reply& r) { return r.id == id; }));
  return true;
}

}  // namespace halflife
