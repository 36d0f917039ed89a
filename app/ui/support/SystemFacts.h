// What the support report tells about the system: the kernel (uname), the
// distribution (/etc/os-release) and the versions of the libraries the
// program uses.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct SystemFacts {
  struct Kernel {
    std::string sysname;
    std::string release;  // "6.1.0-18-amd64"
    std::string version;  // "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1"
    std::string machine;
  };
  struct Library {
    std::wstring name;
    std::optional<std::string> version;  // none: unknown
  };

  std::optional<Kernel> kernel;  // none: uname failed
  std::string distribution;      // PRETTY_NAME, empty when unknown
  std::vector<Library> libraries;

  // This system and this program: uname, /etc/os-release (or
  // /usr/lib/os-release), Qt, libcurl and libsasl2 as they run.
  static SystemFacts Gather();
  // PRETTY_NAME of an os-release text (quotes and escapes removed), else
  // NAME, else empty.
  static std::string DistributionName(const std::string& osRelease);
};
