// A pane whose Apply could not store its values says so: the edits stay
// and Apply stays enabled, so the user can try again.
#pragma once

#include "RVServices/RVError.h"

inline constexpr const wchar_t* kSaveFailureTitle = L"Registry Error";
inline constexpr const wchar_t* kSaveFailureText = L"The settings could not be saved.";

inline void ReportSaveFailure() { RVError::GetInstance()->SetError(kSaveFailureTitle, kSaveFailureText); }
