// A settings store of the probe's own: a fresh file in a temporary folder,
// removed again at the end. Must exist before the first registry access.
#pragma once

#include <string>

class TemporaryRegistry {
 public:
  TemporaryRegistry();
  ~TemporaryRegistry();
  TemporaryRegistry(const TemporaryRegistry&) = delete;
  TemporaryRegistry& operator=(const TemporaryRegistry&) = delete;

  bool IsReady() const { return !m_folder.empty(); }
  // Removes the folder now (for a process that ends without destructors).
  void Remove();

 private:
  std::string m_folder;
};
