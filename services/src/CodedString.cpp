#include "RVServices/CodedString.h"

#include <algorithm>

namespace {

unsigned Low(long long v) { return static_cast<unsigned>(v) & 0xFFu; }

}  // namespace

int CodedString::ClampStart(int start) { return std::clamp(start, 0, kKeyLimit); }

int CodedString::ClampStep(int step) { return std::clamp(step, 0, kStepLimit); }

int CodedString::NextKey(int key, int step) {
  long long next = static_cast<long long>(key) + step;
  if (next > kKeyLimit) next = kKeyLimit - 2LL * key + step;
  return static_cast<int>(next);
}

std::u16string CodedString::Scramble(std::u16string_view plain, int start, int step) {
  return Run(plain, start, step, +1);
}

std::u16string CodedString::Unscramble(std::u16string_view stored, int start, int step) {
  return Run(stored, start, step, -1);
}

// Adds (sign +1) or takes off (sign -1) the running key, byte by byte. A unit
// whose two result bytes are both zero would end the stored text: it becomes
// what a zero unit gives (its keys, signed), which no text can contain, and
// the same rule undoes it when reading.
std::u16string CodedString::Run(std::u16string_view in, int start, int step, int sign) {
  step = ClampStep(step);
  int key = ClampStart(start);
  std::u16string out;
  out.reserve(in.size());
  for (char16_t unit : in) {
    long long k0 = sign * static_cast<long long>(key);
    key = NextKey(key, step);
    long long k1 = sign * static_cast<long long>(key);
    key = NextKey(key, step);
    unsigned lo = Low((unit & 0xFF) + k0);
    unsigned hi = Low((unit >> 8) + k1);
    if (lo == 0 && hi == 0) {
      lo = Low(k0);
      hi = Low(k1);
    }
    out.push_back(static_cast<char16_t>(lo | hi << 8));
  }
  return out;
}
