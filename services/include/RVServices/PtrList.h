// A doubly linked list of untyped pointers that does not own them. A position
// is a node's address as void*; null means "none". Items are only added at the
// front, so a list filled with AddHead holds them in reverse order of adding.
// No lock: the owner guards the list. It cannot be copied (two lists would
// share and free one set of nodes).
#pragma once

#include "RVServices/RVExport.h"

class RVSERVICES_API PtrList {
 public:
  PtrList();
  PtrList(const PtrList&) = delete;
  PtrList& operator=(const PtrList&) = delete;
  ~PtrList();

  int IsEmpty() const;
  int GetLength() const;
  // 0 for a null pointer or when no node can be allocated, else 1.
  int AddHead(void* data);
  void* RemoveHead();
  void* GetHeadPosition() const;
  // The data at the position; the position moves on (null after the last).
  // A null position gives null.
  void* GetNext(void*& position) const;
  void* Find(void* data) const;
  // The position must be one of this list's; null does nothing.
  void* RemoveAt(void* position);

 private:
  struct Node {
    void* data;
    Node* next;
    Node* prev;
  };
  Node* m_head = nullptr;
  int m_count = 0;
};
