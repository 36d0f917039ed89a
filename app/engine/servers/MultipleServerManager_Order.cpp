// MultipleServerManager: the order in which the stored servers load.
#include "servers/MultipleServerManager.h"

#include "servers/ServerKeyName.h"

#include <unordered_map>

// Moves the keys named in serverOrder to the front in that order, then appends the rest in their
// store order. Example: keys a, b, c (each its handle's own text) with serverOrder "c,x,a,c" give
// c, a, b, because x matches no key and the second c is skipped.
std::vector<std::wstring> MultipleServerManager::InListOrder(std::vector<std::wstring> keyNames,
                                                             const std::wstring& serverOrder) {
  // Where each key is; a name that is no handle's text is left where it is.
  std::unordered_map<RVHandle, std::size_t> where;
  where.reserve(keyNames.size());
  for (std::size_t i = 0; i < keyNames.size(); ++i) {
    const RVHandle handle(keyNames[i].c_str());
    if (ServerKeyName(handle) == keyNames[i]) where.emplace(handle, i);
  }
  std::vector<std::wstring> ordered;
  ordered.reserve(keyNames.size());
  std::vector<bool> taken(keyNames.size(), false);
  // An empty serverOrder skips the loop. Because start may equal the size, a trailing comma yields
  // a last empty piece, and start passing the size ends the loop.
  for (std::size_t start = 0; !serverOrder.empty() && start <= serverOrder.size();) {
    std::size_t comma = serverOrder.find(L',', start);
    if (comma == std::wstring::npos) comma = serverOrder.size();
    const auto it = where.find(RVHandle(serverOrder.substr(start, comma - start).c_str()));
    // taken stops a handle listed twice from moving the same string out a second time.
    if (it != where.end() && !taken[it->second]) {
      taken[it->second] = true;
      ordered.push_back(std::move(keyNames[it->second]));
    }
    start = comma + 1;
  }
  for (std::size_t i = 0; i < keyNames.size(); ++i)
    if (!taken[i]) ordered.push_back(std::move(keyNames[i]));
  return ordered;
}
