// The start and step pairs with which the engine writes and reads its coded
// values. A value must be read with the pair that wrote it.
#pragma once

struct CodedPair {
  int start;
  int step;
};

inline constexpr CodedPair kWebUploadPair{1123, 17};
inline constexpr CodedPair kEmailAuthPair{2311, 23};
inline constexpr CodedPair kJoinPasswordPair{3217, 29};
