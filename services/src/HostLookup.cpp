/*
 * Resolves host names on detached threads and hands each result back by number. Start registers a
 * numbered entry and, once the lookup ends, posts message to the window with that number as
 * wParam. Take then collects and removes the finished entry, and Forget drops one whose answer is
 * no longer wanted. Dotted parses a dotted IPv4 address without any lookup.
 */
#include "RVServices/HostLookup.h"

#include "RVServices/QFNetUtil.h"
#include "win/codemark.h"
#include "win/sync.h"
#include "win/text.h"
#include "win/window.h"

#include <arpa/inet.h>

#include <mutex>
#include <thread>
#include <unordered_map>

namespace {

// One pending or finished lookup; address means something only when resolved is set.
struct Lookup {
  bool done = false;
  bool resolved = false;
  unsigned long address = 0;
};

// Lives as long as the process: a lookup thread may still be resolving when
// everything else has shut down.
struct Table {
  std::mutex lock;
  unsigned next = 0;
  std::unordered_map<unsigned, Lookup> lookups;
};

Table& table() {
  // Never deleted, so no destructor runs at exit while a thread may still lock it.
  static Table* t = new Table;
  return *t;
}

}  // namespace

// Fails if the text does not convert to ANSI without loss or is not a dotted IPv4 address; address
// gets the value as inet_pton writes it, in network byte order.
bool HostLookup::Dotted(const std::wstring& text, unsigned long& address) {
  bool lossy = false;
  const std::string name = win::WideToAnsi(text, &lossy);
  in_addr parsed{};
  if (lossy || inet_pton(AF_INET, name.c_str(), &parsed) != 1) return false;
  address = parsed.s_addr;
  return true;
}

unsigned HostLookup::Start(const std::wstring& text, win::HWND window, win::UINT message) {
  Table& t = table();
  unsigned number = 0;
  {
    std::lock_guard<std::mutex> hold(t.lock);
    // Skips 0 and any number still in use, so a pending number is never handed out twice, even
    // after the counter wraps.
    do number = ++t.next;
    while (number == 0 || t.lookups.count(number));
    t.lookups.emplace(number, Lookup{});
  }
  const win::ProgramCode own;  // ours, though a plug-in's console asked
  // The lambda holds its own copies of text and number, so the caller's string may go away before
  // the lookup ends.
  const bool started = win::StartDetachedThread([text, window, message, number] {
    unsigned long address = 0;
    const bool resolved = QFNetUtil::getServerFromString(text.c_str(), address) == RV_OK;
    Table& t = table();
    {
      std::lock_guard<std::mutex> hold(t.lock);
      auto found = t.lookups.find(number);
      if (found == t.lookups.end()) return;  // forgotten meanwhile
      found->second = Lookup{true, resolved, address};
    }
    win::PostMessage(window, message, static_cast<win::WPARAM>(number), 0);
  }, "the host name " + win::WideToUtf8(text) + " is not looked up");
  if (!started) {
    // Told as a name that did not resolve.
    {
      std::lock_guard<std::mutex> hold(t.lock);
      t.lookups[number] = Lookup{true, false, 0};
    }
    win::PostMessage(window, message, static_cast<win::WPARAM>(number), 0);
  }
  return number;
}

// Fails while the lookup is running or for an unknown number; a finished entry is removed whether
// or not it resolved, so each number can be taken once.
RVRESULT HostLookup::Take(unsigned number, unsigned long& address) {
  Table& t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  auto found = t.lookups.find(number);
  if (found == t.lookups.end() || !found->second.done) return RV_FAIL;
  const Lookup lookup = found->second;
  t.lookups.erase(found);
  if (!lookup.resolved) return RV_FAIL;
  address = lookup.address;
  return RV_OK;
}

// A thread that finishes later finds no entry and posts nothing.
void HostLookup::Forget(unsigned number) {
  Table& t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  t.lookups.erase(number);
}
