#include "win/codemark.h"

namespace win {
namespace {

// Initial-exec: a fault handler reads it, and the lazy thread-local access
// of a library may allocate.
constinit thread_local CodeMark t_mark __attribute__((tls_model("initial-exec")));

}  // namespace

CodeMark GetCodeMark() noexcept { return t_mark; }

void SetCodeMark(CodeMark mark) noexcept { t_mark = mark; }

}  // namespace win
