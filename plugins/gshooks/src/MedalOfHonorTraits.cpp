/*
 * Declares the boolean join parameter 501, "Show Intro", and when it is set appends "+set
 * cl_playtintro" with 1 for "TRUE" and 0 for any other value.
 */
#include "gshooks/MedalOfHonorTraits.h"

#include "RVHostApi/IRVServerSettings.h"

namespace gshooks {

namespace {

constexpr int kShowIntro = 501;

}  // namespace

void DeclareShowIntro(IRVServerSettings* settings) {
  settings->AddJoinParam(kShowIntro, L"Show Intro", L"Whether or not to display the game intro.", false,
                         JOIN_PARAM_TYPE_BOOLEAN);
}

void AppendShowIntro(IRVServerSettings* settings, std::wstring& options) {
  std::wstring value;
  if (settings->GetJoinParamValue(kShowIntro, value) != RV_OK || value.empty()) return;
  options += L"+set cl_playtintro ";
  options += value == L"TRUE" ? L'1' : L'0';
}

}  // namespace gshooks
