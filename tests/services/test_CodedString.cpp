// Coded strings: the running-key routine, its stored form, and the pairs as settings.
#include "RVServices/CodedString.h"
#include "RVServices/CodingPairs.h"
#include "RVServices/QFRegTool.h"
#include "support/TempRegistry.h"
#include "win/registry.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <stdexcept>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_CodedString {

using namespace win;

namespace {

// Known inputs with their stored forms. Each case is checked both ways: the plain text must
// scramble to the stored form, and the stored form must unscramble to the plain text. Each plain
// unit becomes exactly one stored unit.
TEST(CodedString, Vectors) {
  struct Case {
    std::u16string plain;
    int start, step;
    std::u16string stored;
  } cases[] = {
      // keys 250, 253: 0x41 + 250 = 0x13B, 0x00 + 253 = 0xFD
      {u"A", 250, 3, u"\xFD3B"},
      // 30010 + 5 passes the limit: the next key is 30011 - 2 * 30010 + 5 = -30004 (0xCC
      // modulo 256), then -29999 and -29994 (0xD1, 0xD6)
      {u"AB", 30010, 5, u"\xCC7B\xD613"},
      // 0xFEFF would scramble to two zero bytes under keys 1, 2: the keys are stored
      {u"\xFEFF", 1, 1, u"\x0201"},
      // out of range: clamped to 0..limit, negative counts as 0
      {u"A", -7, -3, u"\x0041"},
      {u"A", 99999, 9999,
       CodedString::Scramble(u"A", CodedString::kKeyLimit, CodedString::kStepLimit)},
      {u"", 12, 3, u""},
  };
  for (const Case& c : cases) {
    // Streaming the start value labels the case that failed.
    EXPECT_EQ(CodedString::Scramble(c.plain, c.start, c.step), c.stored) << c.start;
    EXPECT_EQ(CodedString::Unscramble(c.stored, c.start, c.step), c.plain) << c.start;
  }
}

// Random units run from 1 to 0xFFFF and never include zero. They are tried at the ends of the
// clamped key and step ranges and at a few values between them.
TEST(CodedString, RoundTripsAnyUnitsWithoutZeroInside) {
  // The fixed seed makes every run use the same units.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> unit(1, 0xFFFF);
  for (int start : {0, 1, 1733, 29999, CodedString::kKeyLimit}) {
    for (int step : {0, 1, 97, CodedString::kStepLimit}) {
      std::u16string ascii, any;
      for (int i = 0; i < 3000; ++i) {  // long enough to fold back many times
        ascii.push_back(static_cast<char16_t>(u'a' + i % 26));
        any.push_back(static_cast<char16_t>(unit(random)));
      }
      for (const std::u16string& text : {ascii, any}) {
        std::u16string stored = CodedString::Scramble(text, start, step);
        // No stored unit may be zero, even for inputs that would otherwise scramble to zero, as
        // 0xFEFF does above.
        ASSERT_EQ(stored.find(u'\0'), std::u16string::npos) << start << "/" << step;
        ASSERT_EQ(CodedString::Unscramble(stored, start, step), text) << start << "/" << step;
      }
    }
  }
}

// Each test gets its own TempRegistry member, built before the test body and destroyed after it.
class CodedValues : public testing::Test {
 protected:
  TempRegistry temp;
};

// A coded value is REG_BINARY, and its first UTF-16 unit is the letter 'E' (bytes 'E', 0), which
// marks it as coded.
TEST_F(CodedValues, StoredAsLetteredUtf16Binary) {
  QFRegTool reg;
  ASSERT_EQ(reg.OpenKey(L"Coded"), 0);
  ASSERT_EQ(reg.AddCodedStr(L"Empty", L"", 11, 4), 0);
  ASSERT_EQ(reg.AddCodedStr(L"Astral", std::wstring(L"\U0001F600"), 11, 4), 0);
  ASSERT_EQ(reg.AddCodedStr(L"Pw", L"s\u00E9cret p\u00E4ss", 11, 4), 0);

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER,
                         (std::wstring(QFRegTool::kRootPath) + L"\\Coded").c_str(), KEY_READ, &key),
            0);
  // Worked sizes: Empty is the letter plus the terminator, 2 units or 4 bytes. The emoji is a
  // surrogate pair, giving 4 units or 8 bytes. The password has 11 units, giving 13 units or 26
  // bytes.
  struct Size {
    const wchar_t* name;
    DWORD bytes;
  } sizes[] = {{L"Empty", 4}, {L"Astral", 8}, {L"Pw", 26}};
  for (const Size& s : sizes) {
    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueEx(key, s.name, &type, nullptr, &size), 0);
    EXPECT_EQ(type, REG_BINARY) << s.name;
    EXPECT_EQ(size, s.bytes) << s.name;  // letter, one unit per UTF-16 unit, terminator
    // 64 bytes hold the largest value, which is 26 bytes.
    BYTE data[64];
    ASSERT_EQ(RegQueryValueEx(key, s.name, &type, data, &size), 0);
    EXPECT_EQ(data[0], 'E');
    EXPECT_EQ(data[1], 0);
  }
  RegCloseKey(key);

  std::wstring out = L"unchanged";
  // Reading back with the same pair 11, 4 restores each text, including the surrogate pair.
  EXPECT_EQ(reg.GetCodedStr(L"Empty", out, 11, 4), 0);
  EXPECT_EQ(out, L"");
  EXPECT_EQ(reg.GetCodedStr(L"Astral", out, 11, 4), 0);
  EXPECT_EQ(out, L"\U0001F600");
  EXPECT_EQ(reg.GetCodedStr(L"Pw", out, 11, 4), 0);
  EXPECT_EQ(out, L"s\u00E9cret p\u00E4ss");
  EXPECT_EQ(reg.GetCodedStr(L"Pw", out, 12, 4), 0);  // the wrong pair: other text, no error
  EXPECT_NE(out, L"s\u00E9cret p\u00E4ss");
  out = L"unchanged";
  // A missing value gives ERROR_FILE_NOT_FOUND and leaves the output as it was.
  EXPECT_EQ(reg.GetCodedStr(L"Missing", out, 11, 4), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(out, L"unchanged");
  ASSERT_EQ(reg.AddStr(L"Plain", L"x"), 0);
  // A plain string read through GetCodedStr throws invalid_argument, and the message names the
  // getter it needs.
  try {
    reg.GetCodedStr(L"Plain", out, 11, 4);
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Value requires call to GetStr");
  }
  EXPECT_EQ(out, L"unchanged");
}

// Nothing is stored yet, so for each of the five uses Get must equal BuiltIn. Both numbers must
// already lie inside the clamp ranges, and no two uses may share a pair.
TEST_F(CodedValues, PairsAreSettingsWithBuiltInDefaults) {
  const CodingUse uses[] = {CodingUse::EmailAuth, CodingUse::JoinPassword, CodingUse::WebUpload,
                            CodingUse::PluginPassword, CodingUse::MailboxUsername};
  std::set<std::pair<int, int>> distinct;
  for (CodingUse use : uses) {
    CodingPair p = CodingPairs::Get(use);
    CodingPair b = CodingPairs::BuiltIn(use);
    EXPECT_EQ(p.start, b.start);
    EXPECT_EQ(p.step, b.step);
    EXPECT_EQ(CodedString::ClampStart(b.start), b.start);
    EXPECT_EQ(CodedString::ClampStep(b.step), b.step);
    distinct.insert({b.start, b.step});
  }
  EXPECT_EQ(distinct.size(), 5u);
  // Reading them created nothing.
  HKEY key = nullptr;
  std::wstring path = std::wstring(QFRegTool::kRootPath) + L"\\" + CodingPairs::kKey;
  // Get only read the defaults; it did not create the pairs key.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), KEY_READ, &key), ERROR_FILE_NOT_FOUND);

  QFRegTool reg;
  ASSERT_EQ(reg.OpenKey(CodingPairs::kKey), 0);
  // Storing just the start for WebUpload overrides only that number. Its step and the other uses
  // keep their built-in values.
  ASSERT_EQ(reg.AddDword(L"WebUploadStart", 4242), 0);
  CodingPair web = CodingPairs::Get(CodingUse::WebUpload);
  EXPECT_EQ(web.start, 4242);
  EXPECT_EQ(web.step, CodingPairs::BuiltIn(CodingUse::WebUpload).step);
  EXPECT_EQ(CodingPairs::Get(CodingUse::EmailAuth).start,
            CodingPairs::BuiltIn(CodingUse::EmailAuth).start);
}

}  // namespace

}  // namespace test_CodedString
