/*
 * Decodes MIME encoded words in a header into UTF-8. DecodeEncodedWords scans for "=?", and WordAt
 * parses and unpacks each candidate (B or Q) into bytes still in its charset. Words separated only
 * by blanks gather into a run, and AppendRun converts the run through iconv, joining neighbours of
 * one charset. Words that fail to convert are put back as their original text, and all plain text
 * goes through Utf8OfServerText.
 */
#include "mail/EncodedWords.h"

#include "win/text.h"

#include <cerrno>
#include <iconv.h>
#include <optional>
#include <vector>

namespace mail {

namespace {

// A longer charset name rejects the word, which then stays as plain text.
constexpr std::size_t kMaxCharset = 64;

// begin and end are offsets into the header text, used to restore a failed word and the blanks
// around it.
struct Word {
  std::string charset;
  std::string bytes;  // decoded, still in the charset
  std::size_t begin = 0;
  std::size_t end = 0;  // after the closing "?="
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsCharsetChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == ':' || c == '+';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// '_' becomes a space and "=XX" one byte: "caf=E9" gives "caf" and the byte 0xE9. A bad or cut-off
// escape rejects the whole word.
std::optional<std::string> DecodeQ(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      bytes += ' ';
    } else if (c == '=') {
      // Two hex digits must follow '=': in "a=4" (size 3, i = 1), 3 >= 3 rejects it.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      bytes += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      bytes += c;
    }
  }
  return bytes;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::optional<std::string> DecodeB(std::string_view text) {
  // Padding is optional (some senders leave it off), but only at the end.
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // One leftover character carries only 6 bits, less than a byte, so that length cannot be valid.
  // Two characters give 12 bits, which is one byte plus 4 spare bits that are ignored.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string bytes;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    const int value = Base64Value(c);
    if (value < 0) return std::nullopt;
    // bits keeps accumulating, but only the low 8 bits above count are read, via the mask.
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return bytes;
}

// The encoded word at `at` ("=?" there), or nothing when it is none.
std::optional<Word> WordAt(std::string_view text, std::size_t at) {
  std::size_t i = at + 2;
  const std::size_t charsetEnd = text.find('?', i);
  if (charsetEnd == std::string_view::npos || charsetEnd == i) return std::nullopt;
  std::string_view charset = text.substr(i, charsetEnd - i);
  // A language after '*' names no charset of its own.
  charset = charset.substr(0, charset.find('*'));
  if (charset.empty() || charset.size() > kMaxCharset) return std::nullopt;
  for (char c : charset)
    if (!IsCharsetChar(c)) return std::nullopt;
  i = charsetEnd + 1;
  // The encoding letter must sit alone between the second and third '?'.
  if (i + 1 >= text.size() || text[i + 1] != '?') return std::nullopt;
  const char encoding = text[i];
  i += 2;
  const std::size_t textEnd = text.find('?', i);
  if (textEnd == std::string_view::npos || textEnd + 1 >= text.size() || text[textEnd + 1] != '=')
    return std::nullopt;
  const std::string_view encoded = text.substr(i, textEnd - i);
  // A blank inside the encoded text means this is not one word, so the scan moves on.
  for (char c : encoded)
    if (IsBlank(c)) return std::nullopt;
  std::optional<std::string> bytes;
  if (encoding == 'B' || encoding == 'b') {
    bytes = DecodeB(encoded);
  } else if (encoding == 'Q' || encoding == 'q') {
    bytes = DecodeQ(encoded);
  }
  // An encoding letter other than B or Q leaves bytes empty, so the text is not a word.
  if (!bytes) return std::nullopt;
  return Word{std::string(charset), std::move(*bytes), at, textEnd + 2};
}

// The bytes in `charset` as UTF-8; nothing when the charset is unknown or the
// bytes are not valid in it.
std::optional<std::string> ToUtf8(const std::string& charset, const std::string& bytes) {
  const iconv_t converter = ::iconv_open("UTF-8", charset.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // Four output bytes per input byte plus slack covers most charsets; E2BIG doubles the buffer.
  std::string out(bytes.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  std::size_t written = 0;
  bool ok = true;
  for (bool flushing = false;;) {
    char* to = out.data() + written;
    std::size_t outLeft = out.size() - written;
    // A last call with no input ends a stateful charset's shift sequence.
    const std::size_t result =
        flushing ? ::iconv(converter, nullptr, nullptr, &to, &outLeft) : ::iconv(converter, &in, &inLeft, &to, &outLeft);
    // written is recomputed from outLeft after each call, including a call that failed part-way.
    written = out.size() - outLeft;
    if (result == static_cast<std::size_t>(-1)) {
      // Any error but E2BIG (an invalid or incomplete sequence) rejects the whole conversion.
      if (errno != E2BIG) {
        ok = false;
        break;
      }
      // resize keeps the bytes written so far; the loop resumes the same stage with the larger
      // buffer.
      out.resize(out.size() * 2);
      continue;
    }
    if (flushing) break;
    flushing = true;
  }
  ::iconv_close(converter);
  if (!ok) return std::nullopt;
  out.resize(written);
  // CR, LF, tab and other control bytes become blanks, so a decoded word cannot break the
  // displayed line.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

bool SameCharset(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // Setting bit 0x20 folds ASCII letter case, so "UTF-8" matches "utf-8".
  for (std::size_t i = 0; i < a.size(); ++i)
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  return true;
}

// Appends a run of encoded words with only blanks between them.
void AppendRun(std::string_view text, const std::vector<Word>& run, std::string& out) {
  // Words of one charset are converted together: a sender may split a
  // character's bytes over two words.
  std::vector<std::optional<std::string>> shown(run.size());
  // Groups consecutive words of one charset, e.g. utf-8, utf-8, iso-8859-1 gives two groups.
  for (std::size_t first = 0; first < run.size();) {
    std::size_t last = first + 1;
    std::string joined = run[first].bytes;
    while (last < run.size() && SameCharset(run[last].charset, run[first].charset)) joined += run[last++].bytes;
    // The whole group's text goes to its first word; the others get empty strings, so the blanks
    // between them are dropped.
    if (auto whole = ToUtf8(run[first].charset, joined)) {
      shown[first] = std::move(whole);
      for (std::size_t k = first + 1; k < last; ++k) shown[k] = std::string();
    } else {
      // If the joined bytes fail, each word is tried alone, so one bad word cannot spoil its
      // neighbours.
      for (std::size_t k = first; k < last; ++k) shown[k] = ToUtf8(run[k].charset, run[k].bytes);
    }
    first = last;
  }
  for (std::size_t k = 0; k < run.size(); ++k) {
    // A word kept as it stands keeps its blanks too.
    if (k > 0 && (!shown[k - 1] || !shown[k]))
      out += Utf8OfServerText(text.substr(run[k - 1].end, run[k].begin - run[k - 1].end));
    // A word that could not be converted is emitted as its original "=?...?=" text.
    out += shown[k] ? *shown[k] : Utf8OfServerText(text.substr(run[k].begin, run[k].end - run[k].begin));
  }
}

}  // namespace

std::string Utf8OfServerText(std::string_view text) { return win::WideToUtf8(win::AnsiToWide(text)); }

std::string DecodeEncodedWords(std::string_view text) {
  std::string out;
  std::vector<Word> run;
  // Everything before plain is already in out or held in the pending run.
  std::size_t plain = 0;  // where the text not yet appended starts
  for (std::size_t i = text.find("=?"); i != std::string_view::npos; i = text.find("=?", i)) {
    std::optional<Word> word = WordAt(text, i);
    if (!word) {
      // Stepping one past the '=' lets a "=?" that starts inside the rejected text still be found.
      ++i;
      continue;
    }
    const std::string_view between = text.substr(plain, i - plain);
    // A word joins the run only if a run exists and the text since the last word is empty or all
    // blanks.
    const bool adjacent = !run.empty() && between.find_first_not_of(" \t") == std::string_view::npos;
    if (!adjacent) {
      // The pending run is flushed before the plain text, keeping output in source order.
      AppendRun(text, run, out);
      run.clear();
      out += Utf8OfServerText(between);
    }
    i = word->end;
    plain = i;
    run.push_back(std::move(*word));
  }
  // The last run and the text after the last word are still pending when the scan ends.
  AppendRun(text, run, out);
  out += Utf8OfServerText(text.substr(plain));
  return out;
}

}  // namespace mail
