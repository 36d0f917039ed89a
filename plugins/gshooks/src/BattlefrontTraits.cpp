/*
 * Declares the optional text join parameter 501, "Email Address", and when it has a value appends
 * "-email" followed by the value as QuoteJoinValue quotes it.
 */
#include "gshooks/BattlefrontTraits.h"

#include "RVFramework/JoinChecks.h"
#include "RVHostApi/IRVServerSettings.h"
#include "RVHostApi/JoinParam.h"
#include "RVServices/RVResult.h"

namespace gshooks {

namespace {

constexpr int kEmailAddress = 501;

}  // namespace

void DeclareEmailAddress(IRVServerSettings* settings) {
  settings->AddJoinParam(kEmailAddress, L"Email Address", L"Your email address", false, JOIN_PARAM_TYPE_TEXT);
}

void AppendEmailAddress(IRVServerSettings* settings, std::wstring& options) {
  std::wstring value;
  if (settings->GetJoinParamValue(kEmailAddress, value) != RV_OK || value.empty()) return;
  options += L"-email ";
  options += QuoteJoinValue(value);
}

}  // namespace gshooks
