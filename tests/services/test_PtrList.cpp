// The untyped pointer list.
#include "RVServices/PtrList.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

namespace {

// Collects items from head to tail. GetNext returns the item at pos and moves pos on, and the walk
// ends when pos becomes null.
std::vector<void*> Walk(const PtrList& list) {
  std::vector<void*> out;
  for (void* pos = list.GetHeadPosition(); pos;) out.push_back(list.GetNext(pos));
  return out;
}

}  // namespace

// Copy assignment must stay unavailable; the build fails otherwise.
static_assert(!std::is_copy_assignable_v<PtrList>);

TEST(PtrList, AddHeadKeepsReverseOrder) {
  int a = 0, b = 0, c = 0;
  PtrList list;
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(nullptr, list.GetHeadPosition());
  EXPECT_EQ(1, list.AddHead(&a));
  EXPECT_EQ(1, list.AddHead(&b));
  EXPECT_EQ(1, list.AddHead(&c));
  // A null item is refused with 0 and not stored, so the length stays 3.
  EXPECT_EQ(0, list.AddHead(nullptr));
  EXPECT_EQ(3, list.GetLength());
  EXPECT_FALSE(list.IsEmpty());
  EXPECT_EQ((std::vector<void*>{&c, &b, &a}), Walk(list));
  void* pos = nullptr;
  // GetNext on a null position gives null.
  EXPECT_EQ(nullptr, list.GetNext(pos));
}

TEST(PtrList, FindAndRemove) {
  int a = 0, b = 0, c = 0, absent = 0;
  PtrList list;
  list.AddHead(&a);
  list.AddHead(&b);
  list.AddHead(&c);
  EXPECT_EQ(nullptr, list.Find(nullptr));
  EXPECT_EQ(nullptr, list.Find(&absent));
  // A null position gives null from RemoveAt.
  EXPECT_EQ(nullptr, list.RemoveAt(nullptr));

  // The middle one: both neighbours stay linked both ways.
  EXPECT_EQ(&b, list.RemoveAt(list.Find(&b)));
  EXPECT_EQ((std::vector<void*>{&c, &a}), Walk(list));
  EXPECT_EQ(&a, list.RemoveAt(list.Find(&a)));  // the last
  EXPECT_EQ((std::vector<void*>{&c}), Walk(list));
  list.AddHead(&b);
  EXPECT_EQ(&b, list.RemoveAt(list.GetHeadPosition()));  // the first
  EXPECT_EQ(list.Find(&c), list.GetHeadPosition());
  EXPECT_EQ(&c, list.RemoveHead());
  EXPECT_EQ(nullptr, list.RemoveHead());
  EXPECT_EQ(0, list.GetLength());
  EXPECT_TRUE(list.IsEmpty());

  // Removing each item through a walk leaves the list empty.
  for (int* p : {&a, &b, &c}) list.AddHead(p);
  // GetNext moves pos on before RemoveAt takes the saved position, so the walk continues from the
  // next node.
  for (void* pos = list.GetHeadPosition(); pos;) {
    void* here = pos;
    list.GetNext(pos);
    list.RemoveAt(here);
  }
  EXPECT_TRUE(list.IsEmpty());
}

TEST(PtrList, FindGivesTheFirstOfDuplicates) {
  int a = 0, b = 0;
  PtrList list;
  list.AddHead(&a);
  list.AddHead(&b);
  list.AddHead(&a);
  // Find returns the match nearest the head, so removing it leaves the later &a in place.
  EXPECT_EQ(list.GetHeadPosition(), list.Find(&a));
  list.RemoveAt(list.Find(&a));
  EXPECT_EQ((std::vector<void*>{&b, &a}), Walk(list));
}
