/*
 * Holds a short identifier as a fixed, null-terminated char buffer. A new handle gets a random
 * lowercase UUID text. Text assigned from narrow or wide strings is cut to fit, then stripped of
 * leading and trailing characters other than ASCII letters, digits and '-'. Wide text is narrowed
 * first. All comparisons are byte-wise strcmp on the stored text, so case matters, and a null char
 * pointer compares as the empty string.
 */
#include "RVServices/RVHandle.h"

#include <uuid/uuid.h>

#include <cstring>
#include <ostream>

RVHandle::RVHandle() {
  std::memset(m_text, 0, sizeof m_text);
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  // Only the 36 text characters are copied, not uuid_unparse_lower's terminator; the buffer zeroed
  // above supplies the nulls after them.
  std::memcpy(m_text, text, 36);
}

RVHandle::RVHandle(const RVHandle& other) { std::memcpy(m_text, other.m_text, sizeof m_text); }

RVHandle::RVHandle(const char* text) { assign(text); }

RVHandle::RVHandle(const wchar_t* text) { assign(Narrow(text).c_str()); }

RVHandle::~RVHandle() = default;

RVHandle RVHandle::operator=(const RVHandle& other) {
  if (this != &other) std::memcpy(m_text, other.m_text, sizeof m_text);
  return *this;
}

RVHandle RVHandle::operator=(const char* text) {
  assign(text);
  return *this;
}

RVHandle RVHandle::operator=(const wchar_t* text) {
  assign(Narrow(text).c_str());
  return *this;
}

RVHandle RVHandle::operator=(const std::wstring& text) {
  assign(Narrow(text.c_str()).c_str());
  return *this;
}

std::string RVHandle::Narrow(const wchar_t* text) {
  std::string out;
  if (!text) return out;
  for (const wchar_t* p = text; *p; ++p) {
    // One character beyond 255 empties the whole result rather than dropping that character, so
    // such wide text assigns and compares as an empty handle.
    if (static_cast<std::uint32_t>(*p) > 255) return std::string();
    out.push_back(static_cast<char>(static_cast<unsigned char>(*p)));
  }
  return out;
}

// Keeps the text terminated: at most kSize - 1 characters are taken.
void RVHandle::assign(const char* text) {
  std::memset(m_text, 0, sizeof m_text);
  if (text) std::strncpy(m_text, text, kSize - 1);
  validate(m_text);
}

bool RVHandle::validateChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

void RVHandle::validate(char* text) {
  int len = static_cast<int>(strnlen(text, kSize));
  while (len > 0 && !validateChar(text[len - 1])) text[--len] = '\0';
  // Inner characters are never checked. From " ab-1!" the trailing '!' goes first, then the
  // leading space is shifted out, leaving "ab-1"; "a b" stays as it is.
  if (len == 0 || validateChar(text[0])) return;
  int first = 0;
  while (first < len && !validateChar(text[first])) ++first;
  std::memmove(text, text + first, static_cast<std::size_t>(len - first));
  // Zeroes the vacated tail bytes so the shifted text stays terminated.
  std::memset(text + (len - first), 0, static_cast<std::size_t>(first));
}

namespace {
int cmp(const RVHandle& a, const char* b) { return std::strcmp(a.toCharString(), b ? b : ""); }
int cmpWide(const RVHandle& a, const wchar_t* b) {
  return std::strcmp(a.toCharString(), RVHandle::Narrow(b).c_str());
}
}  // namespace

// Handles compare by their stored text, so a handle and its copy are equal, and "AB" orders before
// "ab".
bool operator==(const RVHandle& a, const RVHandle& b) { return cmp(a, b.toCharString()) == 0; }
bool operator!=(const RVHandle& a, const RVHandle& b) { return cmp(a, b.toCharString()) != 0; }
bool operator<(const RVHandle& a, const RVHandle& b) { return cmp(a, b.toCharString()) < 0; }
bool operator<=(const RVHandle& a, const RVHandle& b) { return cmp(a, b.toCharString()) <= 0; }
bool operator>(const RVHandle& a, const RVHandle& b) { return cmp(a, b.toCharString()) > 0; }
bool operator>=(const RVHandle& a, const RVHandle& b) { return cmp(a, b.toCharString()) >= 0; }

bool operator==(const RVHandle& a, const char* b) { return cmp(a, b) == 0; }
bool operator!=(const RVHandle& a, const char* b) { return cmp(a, b) != 0; }
bool operator<(const RVHandle& a, const char* b) { return cmp(a, b) < 0; }
bool operator<=(const RVHandle& a, const char* b) { return cmp(a, b) <= 0; }
bool operator>(const RVHandle& a, const char* b) { return cmp(a, b) > 0; }
bool operator>=(const RVHandle& a, const char* b) { return cmp(a, b) >= 0; }

bool operator==(const RVHandle& a, const wchar_t* b) { return cmpWide(a, b) == 0; }
bool operator!=(const RVHandle& a, const wchar_t* b) { return cmpWide(a, b) != 0; }
bool operator==(const RVHandle& a, const std::wstring& b) { return cmpWide(a, b.c_str()) == 0; }
bool operator!=(const RVHandle& a, const std::wstring& b) { return cmpWide(a, b.c_str()) != 0; }
bool operator<(const RVHandle& a, const std::wstring& b) { return cmpWide(a, b.c_str()) < 0; }
bool operator<=(const RVHandle& a, const std::wstring& b) { return cmpWide(a, b.c_str()) <= 0; }
bool operator>(const RVHandle& a, const std::wstring& b) { return cmpWide(a, b.c_str()) > 0; }
bool operator>=(const RVHandle& a, const std::wstring& b) { return cmpWide(a, b.c_str()) >= 0; }

std::ostream& operator<<(std::ostream& out, const RVHandle& h) { return out << h.toCharString(); }

std::wostream& operator<<(std::wostream& out, const RVHandle& h) {
  std::wstring wide;
  for (const char* p = h.toCharString(); *p; ++p)
    wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
  return out << wide;
}
