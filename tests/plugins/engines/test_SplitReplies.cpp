// Split replies put back together in both numberings, whatever the order of
// their pieces, and the bounds a hostile server cannot lift.
#include "halflife/SplitReplies.h"
#include "peers/A2SScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_SplitReplies {

using halflife::SplitReplies;
using S = A2SScript;
using Form = SplitReplies::Form;

namespace {

const std::string kRules =
    S::RulesReply({{"mp_timelimit", "30"}, {"sv_gravity", "800"}, {"mp_friendlyfire", "0"}, {"hostname", "box"}});

// Feeds the pieces; the whole replies that came out.
std::vector<std::string> Feed(SplitReplies& splits, Form form, const std::vector<std::string>& pieces) {
  std::vector<std::string> wholes;
  for (const std::string& piece : pieces) {
    std::string whole;
    if (splits.Add(form, piece.data(), static_cast<int>(piece.size()), whole)) wholes.push_back(whole);
  }
  return wholes;
}

}  // namespace

TEST(SplitReplies, ThreePiecesInAnyOrder) {
  struct Row {
    const char* what;
    Form form;
    S::SplitForm sent;
  };
  const Row rows[] = {
      {"Half-Life", Form::HalfLife, S::SplitForm::HalfLife},
      {"Source with packet size", Form::Source, S::SplitForm::Source},
      {"Source without packet size", Form::Source, S::SplitForm::SourceNoSize},
  };
  for (const Row& row : rows) {
    std::vector<std::string> pieces = S::Split(kRules, 3, row.sent);
    std::sort(pieces.begin(), pieces.end());
    do {
      SplitReplies splits;
      EXPECT_EQ(std::vector<std::string>{kRules}, Feed(splits, row.form, pieces)) << row.what;
    } while (std::next_permutation(pieces.begin(), pieces.end()));
  }
}

TEST(SplitReplies, WhatIsNotTaken) {
  const std::vector<std::string> pieces = S::Split(kRules, 3, S::SplitForm::HalfLife);
  {
    // A piece twice counts once.
    SplitReplies splits;
    EXPECT_TRUE(Feed(splits, Form::HalfLife, {pieces[0], pieces[0], pieces[1]}).empty());
    EXPECT_EQ(std::vector<std::string>{kRules}, Feed(splits, Form::HalfLife, {pieces[2]}));
  }
  {
    // Numbers out of range, no count, a cut header, a compressed Source reply.
    std::string numberTooHigh = pieces[0];
    numberTooHigh[8] = static_cast<char>(0x33);
    std::string noCount = pieces[0];
    noCount[8] = 0;
    std::string compressed = S::Split(kRules, 1, S::SplitForm::Source)[0];
    compressed[7] = static_cast<char>(0x80);
    SplitReplies splits;
    EXPECT_TRUE(Feed(splits, Form::HalfLife, {numberTooHigh, noCount, pieces[0].substr(0, 8)}).empty());
    EXPECT_TRUE(Feed(splits, Form::Source, {compressed}).empty());
  }
  {
    // Beyond the byte limit a reply is dropped.
    const std::string big = S::Header('E') + std::string(SplitReplies::kMaxReplyBytes, 'x');
    SplitReplies splits;
    EXPECT_TRUE(Feed(splits, Form::Source, S::Split(big, 30, S::SplitForm::SourceNoSize)).empty());
    const std::string padded = kRules + std::string(400, 'x');
    EXPECT_TRUE(Feed(splits, Form::Source, S::Split(padded, SplitReplies::kMaxPieces + 1, S::SplitForm::SourceNoSize))
                    .empty());
  }
  {
    // Replies in progress are bounded: the oldest goes.
    const auto withId = [](std::string piece, int id) {
      piece[4] = static_cast<char>(id);
      return piece;
    };
    SplitReplies splits;
    for (int id = 0; id <= static_cast<int>(SplitReplies::kMaxInProgress); ++id)
      Feed(splits, Form::HalfLife, {withId(pieces[0], id)});
    EXPECT_EQ(1u, Feed(splits, Form::HalfLife, {withId(pieces[1], 1), withId(pieces[2], 1)}).size());
    EXPECT_TRUE(Feed(splits, Form::HalfLife, {withId(pieces[1], 0), withId(pieces[2], 0)}).empty());
  }
}

}  // namespace test_SplitReplies
