// Replies that a server splits over several datagrams (FE FF FF FF, a reply
// id, the piece's number and the count), put back together in the order of
// their numbers, whatever the order they come in. Bounded against a hostile
// server: pieces per reply, bytes per reply and replies in progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace halflife {

class SplitReplies {
 public:
  enum class Form {
    // One byte after the id: the piece's number in the high four bits, the
    // count in the low four.
    HalfLife,
    // The count, then the number, one byte each; most servers follow them
    // with a 16-bit packet size, which is recognised by where the whole
    // reply's FF FF FF FF begins. Compressed replies (id's top bit) are not
    // taken.
    Source,
  };
  static constexpr int kMaxPieces = 32;
  static constexpr std::size_t kMaxReplyBytes = 256 * 1024;
  static constexpr std::size_t kMaxInProgress = 4;

  // True for a datagram that starts FE FF FF FF.
  static bool IsPiece(const char* bytes, int length);

  // One piece; true, with the whole reply, when it was the last one missing.
  bool Add(Form form, const char* bytes, int length, std::string& whole);
  void Clear() { m_replies.clear(); }

 private:
  struct Reply {
    std::int32_t id = 0;
    int count = 0;
    int received = 0;
    std::size_t bytes = 0;
    std::vector<std::string> pieces;
    std::vector<bool> have;
  };
  Reply* Find(std::int32_t id, int count);

  std::deque<Reply> m_replies;
};

}  // namespace halflife
