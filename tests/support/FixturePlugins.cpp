/*
 * Gives each ScratchFolder an empty folder of its own under the system's temporary directory,
 * removed with its contents when the object goes.
 */
#include "support/FixturePlugins.h"

#include <atomic>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

ScratchFolder::ScratchFolder() {
  static std::atomic<int> counter{0};
  // Process id plus a counter shared by all instances: the first two in process 4242 are
  // rvtest-4242-0 and rvtest-4242-1.
  m_path = std::filesystem::temp_directory_path() /
           ("rvtest-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  // Clears what an earlier process with the same id may have left.
  std::filesystem::remove_all(m_path);
  std::filesystem::create_directories(m_path);
}

ScratchFolder::~ScratchFolder() {
  std::error_code error;
  std::filesystem::remove_all(m_path, error);
}

void ScratchFolder::Copy(const std::string& fixture, const std::string& asName) const {
  std::filesystem::copy_file(FixturePluginDir() / fixture, m_path / asName,
                             std::filesystem::copy_options::overwrite_existing);
}
