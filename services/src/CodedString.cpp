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
  step = ClampStep(step);
  int key = ClampStart(start);
  std::u16string out;
  out.reserve(plain.size());
  for (char16_t unit : plain) {
    int k0 = key;
    int k1 = key = NextKey(key, step);
    key = NextKey(key, step);
    unsigned lo = Low((unit & 0xFF) + static_cast<long long>(k0));
    unsigned hi = Low((unit >> 8) + static_cast<long long>(k1));
    if (lo == 0 && hi == 0) {
      // Would end the stored text: store what a zero unit scrambles to
      // instead, which no text can contain.
      lo = Low(k0);
      hi = Low(k1);
    }
    out.push_back(static_cast<char16_t>(lo | hi << 8));
  }
  return out;
}

std::u16string CodedString::Unscramble(std::u16string_view stored, int start, int step) {
  step = ClampStep(step);
  int key = ClampStart(start);
  std::u16string out;
  out.reserve(stored.size());
  for (char16_t unit : stored) {
    int k0 = key;
    int k1 = key = NextKey(key, step);
    key = NextKey(key, step);
    unsigned lo = Low((unit & 0xFF) - static_cast<long long>(k0));
    unsigned hi = Low((unit >> 8) - static_cast<long long>(k1));
    if (lo == 0 && hi == 0) {
      lo = Low(-static_cast<long long>(k0));
      hi = Low(-static_cast<long long>(k1));
    }
    out.push_back(static_cast<char16_t>(lo | hi << 8));
  }
  return out;
}
