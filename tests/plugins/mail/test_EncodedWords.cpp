#include "mail/EncodedWords.h"

#include <gtest/gtest.h>

using mail::DecodeEncodedWords;

TEST(EncodedWords, DecodedFromAnyCharsetJoinedWhenAdjacentAndKeptWhenUndecodable) {
  struct Case {
    const char* header;
    const char* shown;  // UTF-8
  } cases[] = {
      {"=?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?=", "J\u00fcrgen M\u00fcller"},
      {"=?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_M=C3=BCnchen?=", "Gr\u00fc\u00dfe aus M\u00fcnchen"},
      {"=?iso-8859-1?q?J=F6rg?=", "J\u00f6rg"},
      {"=?utf-8?b?SsO8cmdlbg?=", "J\u00fcrgen"},  // padding left off
      {"=?KOI8-R?B?8NLJ18XU?=", "\u041f\u0440\u0438\u0432\u0435\u0442"},
      {"=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=", "\u30c6\u30b9\u30c8"},  // a charset with shift states
      {"=?UTF-8*de?Q?Gr=C3=BC=C3=9Fe?=", "Gr\u00fc\u00dfe"},      // with a language
      // Blanks between encoded words go, other text between them stays.
      {"=?UTF-8?Q?a?= =?UTF-8?Q?b?=", "ab"},
      {"=?UTF-8?Q?a?= \t  =?ISO-8859-1?Q?=E9?=", "a\u00e9"},
      {"Re: =?UTF-8?Q?caf=C3=A9?= now", "Re: caf\u00e9 now"},
      {"=?UTF-8?Q?a?= x =?UTF-8?Q?b?=", "a x b"},
      {"=?UTF-8?Q?a_?==?UTF-8?Q?b?=", "a b"},
      // A character whose bytes a sender split over two words.
      {"=?UTF-8?Q?=C3?= =?UTF-8?Q?=BC?=", "\u00fc"},
      // Not decodable: kept as it stands, with the blanks beside it.
      {"=?x-no-such-charset?Q?a?=", "=?x-no-such-charset?Q?a?="},
      {"=?x-no-such-charset?Q?a?= =?UTF-8?Q?b?=", "=?x-no-such-charset?Q?a?= b"},
      {"=?UTF-8?B?SsO8!!?=", "=?UTF-8?B?SsO8!!?="},
      {"=?UTF-8?Q?=ZZ?=", "=?UTF-8?Q?=ZZ?="},
      {"=?UTF-8?Q?=C?=", "=?UTF-8?Q?=C?="},
      {"=?UTF-8?X?abc?=", "=?UTF-8?X?abc?="},
      {"=?UTF-8?Q?a b?=", "=?UTF-8?Q?a b?="},
      {"=?UTF/8?Q?a?=", "=?UTF/8?Q?a?="},
      {"=?UTF-8?B?/w==?=", "=?UTF-8?B?/w==?="},  // no UTF-8
      {"=?UTF-8?Q?abc", "=?UTF-8?Q?abc"},
      {"=??Q?a?=", "=??Q?a?="},
      {"a=?b", "a=?b"},
      {"a = b", "a = b"},
      {"", ""},
      // Text outside encoded words is the server's 8-bit text.
      {"caf\xe9 \x80", "caf\u00e9 \u20ac"},
      // A line break a word decodes to cannot break the row.
      {"=?UTF-8?Q?a=0D=0Ab=00?=", "a  b "},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeEncodedWords(c.header), c.shown) << c.header;
}
