#include "host/LeftToExit.h"

#include <vector>

namespace {
bool g_enabled = false;
// Never freed: no static destructor walks it as the process ends.
std::vector<const void*>* g_kept = nullptr;
}  // namespace

void LeftToExit::SetEnabled(bool enabled) { g_enabled = enabled; }

bool LeftToExit::Enabled() { return g_enabled; }

std::size_t LeftToExit::KeptCount() { return g_kept ? g_kept->size() : 0; }

void LeftToExit::Hold(const void* block) {
  if (!g_kept) g_kept = new std::vector<const void*>;
  g_kept->push_back(block);
}
