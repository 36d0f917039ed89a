#include "plugins/PluginCode.h"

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

struct Slot {
  std::atomic<const char*> path{nullptr};
  std::atomic<const char*> record{nullptr};
  std::atomic<int> ranges{0};
  std::array<std::pair<std::atomic<std::uintptr_t>, std::atomic<std::uintptr_t>>, kRanges> range;
};

// Never freed: a crash may read it while statics die. Texts replaced stay
// allocated (a handler may be reading one), a few per load.
Slot* Slots() {
  static auto* slots = new Slot[kFiles];
  return slots;
}
std::mutex g_lock;  // one writer at a time; the handler reads without it
int g_used = 0;

// Constant-initialized: no guard, safe to read in a signal handler.
thread_local int t_file = -1;
thread_local Place t_place = Place::kNone;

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
    case Place::kCapability: return "in its answer to what it can do";
    case Place::kCall: return "in a call from Ravensight";
    case Place::kOwnThread: return "in a thread of its own";
    case Place::kNone: break;
  }
  return "";
}

int Register(const std::string& path) {
  std::lock_guard<std::mutex> guard(g_lock);
  Slot* slots = Slots();
  for (int i = 0; i < g_used; ++i)
    if (path == slots[i].path.load()) return i;
  if (g_used == kFiles) return -1;
  slots[g_used].path.store(Copy(path));
  return g_used++;
}

void Prepare(int file, const std::string& identity) {
  if (!Valid(file)) return;
  std::lock_guard<std::mutex> guard(g_lock);
  Slot& slot = Slots()[file];
  slot.record.store(Copy("R\t" + identity + "\t" + win::EscapeField(slot.path.load()) + "\t"));
}

void SetCode(int file, const std::vector<std::pair<std::uintptr_t, std::uintptr_t>>& ranges) {
  if (!Valid(file)) return;
  std::lock_guard<std::mutex> guard(g_lock);
  Slot& slot = Slots()[file];
  slot.ranges.store(0);
  int count = 0;
  for (const auto& [from, to] : ranges) {
    if (count == kRanges) break;
    slot.range[count].first.store(from, std::memory_order_relaxed);
    slot.range[count].second.store(to, std::memory_order_relaxed);
    ++count;
  }
  slot.ranges.store(count);
}

Call::Call(int file, Place place) noexcept : m_outerFile(t_file), m_outerPlace(t_place) {
  if (!Valid(file)) return;
  t_file = file;
  t_place = place;
}

Call::~Call() {
  t_file = m_outerFile;
  t_place = m_outerPlace;
}

Where Current() noexcept { return {t_file, t_place}; }

int FileOfAddress(std::uintptr_t address) noexcept {
  Slot* slots = Slots();
  for (int i = 0; i < kFiles; ++i) {
    const int count = slots[i].ranges.load();
    for (int r = 0; r < count && r < kRanges; ++r)
      if (address >= slots[i].range[r].first.load(std::memory_order_relaxed) &&
          address < slots[i].range[r].second.load(std::memory_order_relaxed))
        return i;
  }
  return -1;
}

const char* PathOf(int file) noexcept { return Valid(file) ? Slots()[file].path.load() : nullptr; }

const char* RecordOf(int file) noexcept { return Valid(file) ? Slots()[file].record.load() : nullptr; }

}  // namespace PluginCode
