// The reports of one query. While a scope is open on a thread, what that
// thread reports through RVError is collected in it: each cause once, with
// how often it came, and it all goes to the error window when the scope
// closes. A server that makes an error of every datagram so costs one entry
// a query, however fast it sends. The plug-in framework opens one around
// every ping and the query engines around every query; a scope opened inside
// another adds nothing (the outer one collects).
#pragma once

#include "RVServices/RVExport.h"

#include <cstddef>
#include <string>
#include <vector>

class RVSERVICES_API RVReportScope {
 public:
  RVReportScope();
  ~RVReportScope();
  RVReportScope(const RVReportScope&) = delete;
  RVReportScope& operator=(const RVReportScope&) = delete;

  // Takes a report made on this thread into its open scope: false when none
  // is open (the caller reports it at once). Reports of one title and cause
  // are one entry, the first one's text and time with the count of the rest.
  static bool Collect(const std::wstring& title, const std::wstring& stamp, const std::wstring& text,
                      const std::wstring& cause);

  // Causes kept apart in one scope; reports of further causes are counted
  // together in one more entry.
  static constexpr std::size_t kMaxCauses = 16;

 private:
  struct Cause {
    std::wstring title;
    std::wstring cause;
    std::wstring stamp;
    std::wstring text;
    unsigned long long repeats = 0;
  };
  void Add(const std::wstring& title, const std::wstring& stamp, const std::wstring& text,
           const std::wstring& cause);

  bool m_open = false;
  std::vector<Cause> m_causes;
  // Reports of causes past kMaxCauses: the first one's title and time.
  Cause m_others;
  unsigned long long m_otherCount = 0;
};
