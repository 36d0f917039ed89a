#include "RVServices/Aspect.h"

#include <atomic>

namespace {
// The last number given out. Aspects are made on more than one thread (static
// ones while libraries load), hence atomic; unsigned arithmetic wraps.
std::atomic<unsigned short> usLastID{0};
}  // namespace

Aspect::Aspect() : m_id(static_cast<unsigned short>(usLastID.fetch_add(1) + 1)) {}

Aspect::~Aspect() = default;

bool operator==(const Aspect& a, const Aspect& b) { return a.GetID() == b.GetID(); }
bool operator!=(const Aspect& a, const Aspect& b) { return a.GetID() != b.GetID(); }
bool operator<(const Aspect& a, const Aspect& b) { return a.GetID() < b.GetID(); }
bool operator<=(const Aspect& a, const Aspect& b) { return a.GetID() <= b.GetID(); }
bool operator>(const Aspect& a, const Aspect& b) { return a.GetID() > b.GetID(); }
bool operator>=(const Aspect& a, const Aspect& b) { return a.GetID() >= b.GetID(); }
