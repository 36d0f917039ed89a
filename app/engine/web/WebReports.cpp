/*
 * Keys each report as title, newline, text; m_told holds what was shown and m_thisPass what the
 * running pass reported, between BeginPass and EndPass.
 */
#include "web/WebReports.h"

#include "RVServices/RVError.h"

void WebReports::BeginPass(const std::wstring& settings) {
  if (settings != m_settings) m_told.clear();
  m_settings = settings;
  m_thisPass.clear();
}

bool WebReports::Tell(const wchar_t* title, const std::wstring& text) {
  std::wstring key = title;
  key += L'\n';
  key += text;
  const bool told = m_told.count(key) > 0;
  m_thisPass.insert(std::move(key));
  if (told) return false;
  RVError::GetInstance()->SetError(title, text.c_str());
  return true;
}

bool WebReports::Tell(WebReports* reports, const wchar_t* title, const std::wstring& text) {
  if (reports) return reports->Tell(title, text);
  RVError::GetInstance()->SetError(title, text.c_str());
  return true;
}

void WebReports::EndPass(bool complete) {
  if (complete)
    m_told.swap(m_thisPass);
  else
    m_told.insert(m_thisPass.begin(), m_thisPass.end());
  m_thisPass.clear();
}
