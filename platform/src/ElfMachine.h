// This processor's ELF machine and the relocation types the library checks
// and readers look at.
#pragma once

#include <elf.h>

#include <cstdint>

namespace win::detail::elf {

#if defined(__x86_64__)
constexpr unsigned kMachine = EM_X86_64;
constexpr std::uint32_t kRelative = R_X86_64_RELATIVE;
constexpr std::uint32_t kIRelative = R_X86_64_IRELATIVE;
constexpr std::uint32_t kCopy = R_X86_64_COPY;
#elif defined(__aarch64__)
constexpr unsigned kMachine = EM_AARCH64;
constexpr std::uint32_t kRelative = R_AARCH64_RELATIVE;
constexpr std::uint32_t kIRelative = R_AARCH64_IRELATIVE;
constexpr std::uint32_t kCopy = R_AARCH64_COPY;
#else
#error "the relocation types of this processor are not known here"
#endif

}  // namespace win::detail::elf
