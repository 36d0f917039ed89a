/*
 * Keeps untyped non-null pointers in a doubly linked list whose positions are the node addresses
 * themselves: GetHeadPosition starts a walk, GetNext returns a node's data and moves the position
 * on, Find yields the position holding a pointer, and RemoveAt unlinks it. Nodes belong to the
 * list; the data they point to is never deleted here.
 */
#include "RVServices/PtrList.h"

#include <new>

PtrList::PtrList() = default;

PtrList::~PtrList() {
  while (m_head) RemoveHead();
}

int PtrList::IsEmpty() const { return m_head == nullptr; }

int PtrList::GetLength() const { return m_count; }

int PtrList::AddHead(void* data) {
  // Null data is refused, so a null return from GetNext or RemoveAt can only mean an empty
  // position, never a stored null.
  if (!data) return 0;
  Node* node = new (std::nothrow) Node{data, m_head, nullptr};
  if (!node) return 0;
  if (m_head) m_head->prev = node;
  m_head = node;
  ++m_count;
  return 1;
}

void* PtrList::RemoveHead() { return RemoveAt(m_head); }

void* PtrList::GetHeadPosition() const { return m_head; }

void* PtrList::GetNext(void*& position) const {
  if (!position) return nullptr;
  Node* node = static_cast<Node*>(position);
  position = node->next;
  return node->data;
}

void* PtrList::Find(void* data) const {
  if (!data) return nullptr;
  for (Node* node = m_head; node; node = node->next)
    if (node->data == data) return node;
  return nullptr;
}

void* PtrList::RemoveAt(void* position) {
  if (!position) return nullptr;
  Node* node = static_cast<Node*>(position);
  if (node->prev)
    node->prev->next = node->next;
  else
    m_head = node->next;
  if (node->next) node->next->prev = node->prev;
  void* data = node->data;
  delete node;
  --m_count;
  return data;
}
