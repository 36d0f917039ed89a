#include "plugins/PluginCode.h"

#include "win/codemark.h"
#include "win/modulecheck.h"
#include "win/text.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

namespace PluginCode {
namespace {

constexpr int kFiles = 512;
constexpr int kRanges = 8;

struct Range {
  std::atomic<std::uintptr_t> from{0};
  std::atomic<std::uintptr_t> to{0};
};
struct Slot {
  std::atomic<const char*> path{nullptr};
  std::atomic<const char*> record{nullptr};
  std::atomic<int> ranges{0};
  std::array<Range, kRanges> range;
};

// Constant-initialized, so ready before the fault handler is installed, and
// with nothing to destroy: a crash may read it while statics die. Texts
// replaced stay allocated (a handler may be reading one), a few per load.
constinit Slot g_slots[kFiles];
std::atomic<int> g_used{0};
std::mutex g_lock;  // one writer at a time; the handler reads without it

// The mark is the platform's (win/codemark.h): a window's procedure runs
// under its owner's, and the program's own threads start without one.
static_assert(win::kWindowProcedurePlace == static_cast<unsigned char>(Place::kCall));

const char* Copy(const std::string& text) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

bool Valid(int file) { return file >= 0 && file < kFiles; }

}  // namespace

const char* Words(Place place) {
  switch (place) {
    case Place::kLoad: return "while loading";
    case Place::kAddServer: return "in AddServer";
    case Place::kPing: return "in its ping";
    case Place::kUnmonitored: return "in its call for a server no longer monitored";
    case Place::kRelease: return "at a server's release";
    case Place::kTeardown: return "in its teardown";
    case Place::kDetach: return "while unloading";
    case Place::kCapability: return "in its answer to what it can do";
    case Place::kCall: return "in a call from Ravensight";
    case Place::kOwnThread: return "in a thread of its own";
    case Place::kNone: break;
  }
  return "";
}

int Register(const std::string& path) {
  std::lock_guard<std::mutex> guard(g_lock);
  const int used = g_used.load();
  for (int i = 0; i < used; ++i)
    if (path == g_slots[i].path.load()) return i;
  if (used == kFiles) return -1;
  g_slots[used].path.store(Copy(path));
  g_used.store(used + 1);
  return used;
}

void Prepare(int file, const std::string& identity) {
  if (!Valid(file)) return;
  std::lock_guard<std::mutex> guard(g_lock);
  Slot& slot = g_slots[file];
  slot.record.store(Copy("R\t" + identity + "\t" + win::EscapeField(slot.path.load()) + "\t"));
}

void SetCode(int file, const std::vector<std::pair<std::uintptr_t, std::uintptr_t>>& ranges) {
  if (!Valid(file)) return;
  std::lock_guard<std::mutex> guard(g_lock);
  Slot& slot = g_slots[file];
  slot.ranges.store(0);
  int count = 0;
  for (const auto& [from, to] : ranges) {
    if (count == kRanges) break;
    slot.range[count].from.store(from, std::memory_order_relaxed);
    slot.range[count].to.store(to, std::memory_order_relaxed);
    ++count;
  }
  slot.ranges.store(count);
}

Call::Call(int file, Place place) noexcept : m_outer(win::GetCodeMark()) {
  if (!Valid(file)) return;
  win::SetCodeMark({file, static_cast<unsigned char>(place)});
}

Call::~Call() { win::SetCodeMark(m_outer); }

Where Current() noexcept {
  const win::CodeMark mark = win::GetCodeMark();
  return {mark.file, static_cast<Place>(mark.place)};
}

int FileOfAddress(std::uintptr_t address) noexcept {
  const int used = g_used.load();
  for (int i = 0; i < used; ++i) {
    const int count = g_slots[i].ranges.load();
    for (int r = 0; r < count && r < kRanges; ++r)
      if (address >= g_slots[i].range[r].from.load(std::memory_order_relaxed) &&
          address < g_slots[i].range[r].to.load(std::memory_order_relaxed))
        return i;
  }
  return -1;
}

const char* PathOf(int file) noexcept { return Valid(file) ? g_slots[file].path.load() : nullptr; }

const char* RecordOf(int file) noexcept { return Valid(file) ? g_slots[file].record.load() : nullptr; }

}  // namespace PluginCode
