// One state of the store for the reads of one registry call, and a token of
// it: a later call that finds the same token knows that nothing the earlier
// one read has changed, so that it may go on from there.
#pragma once

#include "RegConnection.h"

#include <cstdint>

namespace win::detail {

class RegSnapshot {
 public:
  // What one call read of a key stays true while its token is unchanged:
  // the same connection, no commit of another one since, no write of its
  // own to that key's subkeys or values.
  struct Token {
    std::uint64_t serial = 0;  // 0: none
    std::int64_t dataVersion = 0;
    std::uint64_t writes = 0;
    bool operator==(const Token&) const = default;
  };

  // Opens a read transaction unless the connection is in one already.
  explicit RegSnapshot(RegConnection& c);
  ~RegSnapshot();
  RegSnapshot(const RegSnapshot&) = delete;
  RegSnapshot& operator=(const RegSnapshot&) = delete;

  long status() const { return m_status; }
  Token Subkeys(std::int64_t key) const { return Token{m_conn.Serial(), m_dataVersion, m_conn.SubkeyWrites(key)}; }
  Token Values(std::int64_t key) const { return Token{m_conn.Serial(), m_dataVersion, m_conn.ValueWrites(key)}; }

 private:
  RegConnection& m_conn;
  bool m_began = false;
  std::int64_t m_dataVersion = 0;
  long m_status = 0;
};

}  // namespace win::detail
