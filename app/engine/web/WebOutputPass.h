// One web output pass over a job whose snapshot has been taken: the checks,
// then for each extension every template of the folder made into a page,
// kept in the local folder or a temporary file, and uploaded by FTP.
// Problems go to the error window; the pass never throws.
#pragma once

#include <atomic>
#include <functional>
#include <string>

struct WebJob;

namespace WebOutputPass {

struct Hooks {
  // Set when the program shuts down: a running upload gives up.
  const std::atomic<bool>* stop = nullptr;
  // Switches the server's web output off (the template and local folders
  // are one folder).
  std::function<void()> turnWebOutputOff;
};

// The extensions whose templates become pages, in the order they are made.
inline constexpr const char* kExtensions[] = {".html", ".php", ".shtml", ".asp", ".htm"};

// Whether a file name ends in the extension, in any letter case.
bool HasExtension(const std::string& name, const std::string& ext);

void Run(WebJob& job, const Hooks& hooks);

}  // namespace WebOutputPass
