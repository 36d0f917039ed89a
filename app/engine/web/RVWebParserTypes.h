// The tags of the template language and the drivers that write their text.
// A driver<Tag, Kind> is the semantic action of one tag's rule: when the rule
// matches a whole tag it writes the tag's text, plainly (Horz) or one
// character per line (Vert). Every value comes from the job and its snapshot.
#pragma once

#include "web/WebJob.h"

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace RVWebParserTypes {

using Iterator = const char*;

// The page being written, held to its bound and to the quit: a write that
// would take the page past its bound, or one made once the pass is to stop,
// writes nothing and throws, which ends the scan of the template.
class PageWriter {
 public:
  struct TooLarge {};
  struct Stopped {};

  PageWriter(std::FILE* file, std::size_t limit, const std::function<bool()>& stopped)
      : m_file(file), m_limit(limit), m_stopped(stopped) {}
  // The text with every "\n" written as "\r\n".
  void Write(std::string_view text);

 private:
  std::FILE* m_file;
  std::size_t m_limit;
  std::size_t m_written = 0;
  const std::function<bool()>& m_stopped;
};

// What a tag writes, as 8-bit text; texts are escaped already. The style
// file is read at the job's first "<head>" and kept in the job for the rest
// of its pass.
struct Head {
  static std::string Text(WebJob& job, Iterator first, Iterator last);
};
struct NoChange {
  static std::string Text(const WebJob&, Iterator first, Iterator last) { return std::string(first, last); }
};
#define RV_WEB_TAG(Name)                                        \
  struct Name {                                                 \
    static std::string Text(const WebJob& job, Iterator, Iterator); \
  }
RV_WEB_TAG(Credits);
RV_WEB_TAG(ServerName);
RV_WEB_TAG(ServerPort);
RV_WEB_TAG(ServerAddress);
RV_WEB_TAG(ServerType);
RV_WEB_TAG(AuxStat);
RV_WEB_TAG(TotalUsers);
RV_WEB_TAG(MaxUsers);
RV_WEB_TAG(Status);
RV_WEB_TAG(UsersTabTitle);
RV_WEB_TAG(PropsTabTitle);
RV_WEB_TAG(TimeStamp);
RV_WEB_TAG(TimeZone);
RV_WEB_TAG(DateStamp);
RV_WEB_TAG(RefreshRate);
RV_WEB_TAG(UsersTable);
RV_WEB_TAG(PropsTable);
#undef RV_WEB_TAG

struct Horz {};
struct Vert {};

void WriteText(PageWriter& output, const std::string& text, Horz);
void WriteText(PageWriter& output, const std::string& text, Vert);

template <typename Tag, typename Kind = Horz>
struct driver {
  PageWriter* output;
  WebJob* job;
  void operator()(Iterator first, Iterator last) const { WriteText(*output, Tag::Text(*job, first, last), Kind{}); }
  // A rule of one character hands over the character.
  void operator()(char c) const { (*this)(&c, &c + 1); }
};

}  // namespace RVWebParserTypes
