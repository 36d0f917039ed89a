// The running-key routine of coded strings (passwords and logins in the
// settings). It works on UTF-16 units, two bytes each, low byte first; the
// stored form has no zero unit inside, so it ends at its terminator.
#pragma once

#include "RVServices/RVExport.h"

#include <string>
#include <string_view>

class RVSERVICES_API CodedString {
 public:
  // The highest start value, where the running key folds back, and the
  // highest step value. Starts and steps are clamped to 0..limit.
  static constexpr int kKeyLimit = 30011;
  static constexpr int kStepLimit = 251;

  static std::u16string Scramble(std::u16string_view plain, int start, int step);
  // stored: the units after the type letter, up to the first zero unit.
  static std::u16string Unscramble(std::u16string_view stored, int start, int step);

  static int ClampStart(int start);
  static int ClampStep(int step);
  // The key for the byte after one with key `key` (step already clamped).
  static int NextKey(int key, int step);

 private:
  static std::u16string Run(std::u16string_view in, int start, int step, int sign);
};
