/*
 * Splits the stored order at commas, keeping empty pieces: "a,,b" gives three handles, and "a,"
 * gives two, the second from an empty text.
 */
#include "tree/ServerOrder.h"

namespace ServerOrder {

std::vector<RVHandle> Parse(const std::wstring& order) {
  std::vector<RVHandle> handles;
  if (order.empty()) return handles;
  std::size_t start = 0;
  while (start <= order.size()) {
    std::size_t comma = order.find(L',', start);
    if (comma == std::wstring::npos) comma = order.size();
    handles.emplace_back(order.substr(start, comma - start).c_str());
    start = comma + 1;
  }
  return handles;
}

}  // namespace ServerOrder
