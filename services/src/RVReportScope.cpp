/*
 * Gathers the reports made on one thread while a scope is open. When the outermost scope ends, it
 * hands them to RVError merged: one entry per title and cause with a repeat count, and past
 * kMaxCauses a single summary of the rest.
 */
#include "RVServices/RVReportScope.h"

#include "RVServices/RVError.h"

namespace {
thread_local RVReportScope* t_open = nullptr;
}  // namespace

RVReportScope::RVReportScope() {
  // A nested scope stays inert; the outermost one collects for all.
  if (t_open) return;
  t_open = this;
  m_open = true;
}

RVReportScope::~RVReportScope() {
  if (!m_open) return;
  // Cleared first, so reports raised while this one flushes go straight to RVError.
  t_open = nullptr;
  try {
    RVError* error = RVError::GetInstance();
    for (const Cause& c : m_causes)
      error->Report(c.title, c.stamp, RVError::WithRepeats(c.text, c.repeats, L" in the same query"));
    if (m_otherCount > 0)
      error->Report(m_others.title, m_others.stamp,
                    std::to_wstring(m_otherCount) + (m_otherCount == 1 ? L" report" : L" reports") +
                        L" of other causes in the same query.");
  } catch (...) {
    // Nothing may leave a destructor; what could not be reported is lost with the memory it needed.
  }
}

bool RVReportScope::Collect(const std::wstring& title, const std::wstring& stamp, const std::wstring& text,
                            const std::wstring& cause) {
  if (!t_open) return false;
  t_open->Add(title, stamp, text, cause);
  return true;
}

void RVReportScope::Add(const std::wstring& title, const std::wstring& stamp, const std::wstring& text,
                        const std::wstring& cause) {
  for (Cause& c : m_causes) {
    // Text is not compared. Three reports with one title and cause keep the first text and end
    // with "(2 more reports like this in the same query)".
    if (c.title == title && c.cause == cause) {
      ++c.repeats;
      return;
    }
  }
  if (m_causes.size() < kMaxCauses) {
    m_causes.push_back({title, cause, stamp, text, 0});
    return;
  }
  if (m_otherCount++ == 0) m_others = {title, {}, stamp, {}, 0};
}
