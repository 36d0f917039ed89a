// The update check's reply body (at most its size limit), and version
// comparison: two versions are never both newer than each other.
#include "update/HttpUpdateService.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size > HttpUpdateService::kMaxBody) return 0;
  const std::string body(reinterpret_cast<const char*>(bytes), size);
  HttpUpdateService::BodyOffersNewer(body, "3.5.0");
  const std::size_t cut = body.find('\n');
  if (cut != std::string::npos) {
    const std::string a = body.substr(0, cut), b = body.substr(cut + 1);
    if (HttpUpdateService::IsNewer(a, b) && HttpUpdateService::IsNewer(b, a)) __builtin_trap();
    if (HttpUpdateService::IsNewer(a, a)) __builtin_trap();
  }
  return 0;
}
