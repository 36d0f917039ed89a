// The error reporter without a Qt application: the log and its state only.
#include "RVServices/RVError.h"
#include "RVServices/RVReportScope.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

// Builds a regex for the parenthesised stamp, such as "(1/5/2026 7:04:09)", with one or two digits
// for month, day and hour. Tests that use the real clock cannot know the exact time, so they match
// this pattern.
std::wstring Stamp() { return L"\\(\\d{1,2}/\\d{1,2}/\\d{4} \\d{1,2}:\\d{2}:\\d{2}\\)"; }

// tm_year counts years from 1900 and tm_mon counts from zero, so these fields mean January 5,
// 2026. The stamp leaves month and hour unpadded and pads minutes and seconds to two digits. A
// non-empty first argument of FormatEntry only adds the blank-line separator; its own text ("x")
// does not appear. Empty text becomes "Unknown Error".
TEST(RVErrorFormat, EntryLayout) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 4;
  t.tm_sec = 9;
  EXPECT_EQ(RVError::FormatStamp(t), L"(1/5/2026 7:04:09)");
  EXPECT_EQ(RVError::FormatEntry(L"", L"Plugin Error", L"(1/5/2026 7:04:09)", L"bad"),
            L"Plugin Error(1/5/2026 7:04:09):\r\nbad");
  EXPECT_EQ(RVError::FormatEntry(L"x", L"", L"(s)", L""), L"\r\n\r\n(s):\r\nUnknown Error");
}

TEST(RVErrorHeadless, EntriesWaitForParentThenShow) {
  // Shutdown first, so GetInstance below creates a fresh reporter with an empty log.
  RVError::Shutdown();
  RVError* e = RVError::GetInstance();
  e->SetError(L"Registry Error", L"first");
  // With no parent window yet, reports are only collected in the log.
  EXPECT_FALSE(e->IsShown());
  RVError::GetInstance()->SetError(L"", L"");
  // The second entry has an empty title and text, so it holds just the stamp and "Unknown Error",
  // after the "\r\n\r\n" that ends the first entry.
  std::wregex two(L"Registry Error" + Stamp() + L":\r\nfirst\r\n\r\n" + Stamp() +
                  L":\r\nUnknown Error");
  EXPECT_TRUE(std::regex_match(e->GetLog(), two));
  // Setting a parent window shows the entries held back so far.
  e->SetParent(reinterpret_cast<win::HWND>(1));
  EXPECT_TRUE(e->IsShown());
  RVError::Shutdown();
}

// Entries are joined by 4-character separators. Case 2: the whole log is 6+4+6+4+6 = 26
// characters. Keeping "b" and "c" needs 16 > 12, so only "c" (6) stays. With limit 17, those 16
// characters fit. In the last case even the newest entry (17 characters) is too long, so only its
// last 6 characters are kept.
TEST(RVErrorLog, KeepsItsNewestWholeEntriesWithinTheLimit) {
  struct Case {
    std::wstring log;
    std::size_t limit;
    std::wstring kept;
  };
  const Case cases[] = {
      {L"a:\r\n1\r\n\r\nb:\r\n2", 100, L"a:\r\n1\r\n\r\nb:\r\n2"},
      {L"a:\r\n1\r\n\r\nb:\r\n2\r\n\r\nc:\r\n3", 12, L"c:\r\n3"},
      {L"a:\r\n1\r\n\r\nb:\r\n2\r\n\r\nc:\r\n3", 17, L"b:\r\n2\r\n\r\nc:\r\n3"},
      {L"a:\r\n1\r\n\r\nhuge:\r\n0123456789", 6, L"456789"},
  };
  for (const Case& c : cases) {
    std::wstring log = c.log;
    RVError::TrimLog(log, c.limit);
    EXPECT_EQ(log, c.kept) << c.limit;
  }

  // A flood of reports: the log stays bounded and ends with the newest.
  RVError::Shutdown();
  RVError* e = RVError::GetInstance();
  // 20000 reports overflow kLogLimit. "bogus packet 19999" is 18 characters, so the newest text
  // ends the log. The log starts with a title, which shows that whole entries were dropped from
  // the front.
  for (int i = 0; i < 20000; ++i) e->SetError(L"Plugin Error", (L"bogus packet " + std::to_wstring(i)).c_str());
  const std::wstring log = e->GetLog();
  EXPECT_LE(log.size(), RVError::kLogLimit);
  EXPECT_EQ(log.rfind(L"bogus packet 19999"), log.size() - 18);
  EXPECT_EQ(log.compare(0, 12, L"Plugin Error"), 0);
  RVError::Shutdown();
}

// Searching resumes one character after each match, so overlapping occurrences are counted too.
std::size_t Count(const std::wstring& text, const std::wstring& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Inside a query's scope each cause is one entry, made when the scope ends:
// the first report's text with the count of the others, whatever their texts;
// a scope inside another adds nothing; causes past the bound are counted
// together; outside a scope every report goes at once.
TEST(RVReportScope, EachCauseOnceAQueryWithItsRepeats) {
  // Each outer pass reports one "length"-keyed text and, from a nested scope, one fixed text. That
  // makes 2 causes with 20000 reports each. "Other Title" shares the key but is a separate third
  // entry with no repeats. So the log has 3 entries and 2 separators, and it stays empty until the
  // outer scope ends.
  RVError::Shutdown();
  RVError* e = RVError::GetInstance();
  {
    RVReportScope query;
    for (int i = 0; i < 20000; ++i) {
      const std::wstring text = L"length " + std::to_wstring(i) + L" != 25";
      e->SetError(L"Quake Packet Error", text.c_str(), L"length");
      RVReportScope inner;
      e->SetError(L"Quake Packet Error", L"Error on packet opcode 83");
    }
    e->SetError(L"Other Title", L"length 1 != 25", L"length");
    EXPECT_EQ(e->GetLog(), L"");
  }
  const std::wstring log = e->GetLog();
  EXPECT_EQ(Count(log, L"\r\n\r\n"), 2u) << log.substr(0, 400);
  EXPECT_NE(log.find(L":\r\nlength 0 != 25\r\n(19999 more reports like this in the same query)"), std::wstring::npos);
  EXPECT_NE(log.find(L":\r\nError on packet opcode 83\r\n(19999 more reports like this in the same query)"),
            std::wstring::npos);
  EXPECT_NE(log.find(L"Other Title("), std::wstring::npos);
  EXPECT_TRUE(log.ends_with(L":\r\nlength 1 != 25"));

  RVError::Shutdown();
  e = RVError::GetInstance();
  {
    RVReportScope query;
    // Every text is its own cause and is reported 3 times, so each bounded cause shows "2 more".
    // The 5 causes past kMaxCauses, 3 rounds each, are summed as 15 reports in one extra entry.
    // That makes kMaxCauses separators in all.
    for (int round = 0; round < 3; ++round)
      for (std::size_t i = 0; i < RVReportScope::kMaxCauses + 5; ++i)
        e->SetError(L"Cause", (L"text " + std::to_wstring(i)).c_str());
  }
  const std::wstring bounded = e->GetLog();
  EXPECT_EQ(Count(bounded, L"\r\n\r\n"), RVReportScope::kMaxCauses);
  EXPECT_EQ(Count(bounded, L"(2 more reports like this in the same query)"), RVReportScope::kMaxCauses);
  EXPECT_NE(bounded.find(L"15 reports of other causes in the same query."), std::wstring::npos);

  // Once no scope is open, a report reaches the log at once.
  e->SetError(L"After", L"the query");
  EXPECT_TRUE(e->GetLog().ends_with(L":\r\nthe query"));
  RVError::Shutdown();
}

}  // namespace
