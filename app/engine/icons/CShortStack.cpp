/*
 * Keeps the values as a singly linked list of heap nodes, newest on top; the destructor frees the
 * nodes that remain.
 */
#include "icons/CShortStack.h"

CShortStack::~CShortStack() {
  while (m_top) {
    Node* next = m_top->next;
    delete m_top;
    m_top = next;
  }
}

void CShortStack::Push(std::uint16_t value) { m_top = new Node{value, m_top}; }

std::uint16_t CShortStack::Pop() {
  Node* top = m_top;
  std::uint16_t value = top->value;
  m_top = top->next;
  delete top;
  return value;
}
