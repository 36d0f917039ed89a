// The stored server order ("ServerOrder") as the start-up reads it to load
// the servers (MultipleServerManager::InListOrder) and as the server list
// reads it to show them (ServerOrder::Parse). Input: the order, then the
// servers' key names, separated by NUL bytes (UTF-8). The servers load in
// the order given, each once, with names that are no handle's text kept in
// their places among the rest; and the list, built over the servers as they
// loaded, shows them in that same order (seeds in corpus/server_order/).
//
// What the lane's table says of it: the server list's stored order
// ("ServerOrder") and the servers' key names, separated by NUL bytes, as the
// start-up orders the servers it loads (MultipleServerManager::InListOrder) and
// as the server list shows them (ServerOrder::Parse): each server loads once,
// names that are no handle's text keep their places among those the order does
// not name, and the list over the servers as they loaded shows them in that
// same order (seeds in corpus/server_order/)
#include "servers/MultipleServerManager.h"
#include "servers/ServerKeyName.h"
#include "tree/ServerOrder.h"
#include "win/text.h"

#include "FuzzSplit.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

bool IsServerKey(const std::wstring& name) { return ServerKeyName(RVHandle(name.c_str())) == name; }

// The list's order over the servers as they loaded: those the stored order
// names first, in its order, then the others as they came.
std::vector<std::wstring> AsListed(const std::vector<std::wstring>& loaded, const std::wstring& order) {
  std::unordered_map<RVHandle, std::size_t> where;
  for (std::size_t i = 0; i < loaded.size(); ++i) where.emplace(RVHandle(loaded[i].c_str()), i);
  std::vector<bool> placed(loaded.size(), false);
  std::vector<std::wstring> listed;
  for (const RVHandle& handle : ServerOrder::Parse(order)) {
    const auto it = where.find(handle);
    if (it == where.end()) continue;
    placed[it->second] = true;
    listed.push_back(loaded[it->second]);
    where.erase(it);
  }
  for (std::size_t i = 0; i < loaded.size(); ++i)
    if (!placed[i]) listed.push_back(loaded[i]);
  return listed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::vector<std::string> parts = SplitAtNul(bytes, size);
  const std::wstring order = win::Utf8ToWide(parts[0]);
  // Key names of one folder: no two alike.
  std::vector<std::wstring> names;
  std::set<std::wstring> seen;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::wstring name = win::Utf8ToWide(parts[i]);
    if (seen.insert(name).second) names.push_back(std::move(name));
  }

  const std::vector<std::wstring> ordered = MultipleServerManager::InListOrder(names, order);
  // Each once.
  std::vector<std::wstring> sortedIn = names, sortedOut = ordered;
  std::sort(sortedIn.begin(), sortedIn.end());
  std::sort(sortedOut.begin(), sortedOut.end());
  if (sortedIn != sortedOut) __builtin_trap();
  // A name that is no handle's text keeps its place among those the order
  // does not name, which stay as given.
  std::vector<std::wstring> others, othersOut;
  for (const std::wstring& name : names)
    if (!IsServerKey(name)) others.push_back(name);
  for (const std::wstring& name : ordered)
    if (!IsServerKey(name)) othersOut.push_back(name);
  if (others != othersOut) __builtin_trap();

  // Only handles' texts load as servers; the list shows them as they loaded.
  std::vector<std::wstring> loaded;
  for (const std::wstring& name : ordered)
    if (IsServerKey(name)) loaded.push_back(name);
  if (AsListed(loaded, order) != loaded) __builtin_trap();
  return 0;
}
