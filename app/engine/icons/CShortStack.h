// A stack of unsigned 16-bit values: the pool of free tray-icon ids.
#pragma once

#include <cstdint>

class CShortStack {
 public:
  CShortStack() = default;
  CShortStack(const CShortStack&) = delete;
  CShortStack& operator=(const CShortStack&) = delete;
  virtual ~CShortStack();

  void Push(std::uint16_t value);
  // Only on a stack that is not empty.
  std::uint16_t Pop();
  bool IsEmpty() const { return m_top == nullptr; }

 private:
  struct Node {
    std::uint16_t value;
    Node* next;
  };
  Node* m_top = nullptr;
};
