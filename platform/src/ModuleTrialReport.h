// What both sides of a plug-in trial share: where the helper writes its
// report, and how the end of a helper is told.
#pragma once

#include <string>

namespace win::detail {

constexpr int kReportDescriptor = 3;

// "exit status 3", or the signal as SignalText tells it.
std::string ExitText(int status);

}  // namespace win::detail
