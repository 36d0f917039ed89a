// A registry connection borrowed for one call: the thread's own one inside
// a RegTransaction, otherwise one from the pool, given back at scope end.
#pragma once

#include "RegConnection.h"

#include <cstdint>

namespace win::detail {

class RegLease {
 public:
  RegLease();
  ~RegLease();
  RegLease(const RegLease&) = delete;
  RegLease& operator=(const RegLease&) = delete;

  long status() const { return m_status; }
  RegConnection& operator*() const { return *m_conn; }

 private:
  RegConnection* m_conn = nullptr;
  bool m_pooled = false;
  std::uint64_t m_generation = 0;
  long m_status = 0;
};

}  // namespace win::detail
