/*
 * Finds the argument-recording fixture next to the test program and reads back the record it
 * writes. It polls every 10 ms until the file appears and splits its bytes at NUL terminators into
 * fields. It then fills ArgsRecord from them and deletes the file, so a later wait cannot pick up
 * an old record.
 */
#include "support/ArgsRecord.h"

#include "win/module.h"
#include "win/text.h"

#include <fstream>
#include <iterator>
#include <thread>

std::string RecordArgsProgram() {
  return win::WideToUtf8(win::GetProgramFolder()) + "/fixtures/rvtest_record_args";
}

bool WaitForArgsRecord(const std::filesystem::path& file, ArgsRecord& record, std::chrono::seconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!std::filesystem::exists(file)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(file, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::string> fields;
  // Only NUL-terminated fields are kept, so bytes after the last NUL are dropped: "a\0b" gives one
  // field, "a".
  for (std::size_t start = 0, end; (end = data.find('\0', start)) != std::string::npos; start = end + 1)
    fields.push_back(data.substr(start, end - start));
  // Working folder, standard input, inherited descriptors, then argv.
  if (fields.size() < 4) return false;
  record.cwd = fields[0];
  // Fields 1 and 2 (standard input and descriptors) are skipped. Four or more fields means argv
  // always has an element 0 to rewrite.
  record.argv.assign(fields.begin() + 3, fields.end());
  // The program as its file name, however it was started.
  record.argv[0] = std::filesystem::path(record.argv[0]).filename().string();
  std::filesystem::remove(file);
  return true;
}
