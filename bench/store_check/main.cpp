// The start-up's store check (win::RegCheckStore) on a fresh copy of a
// store, RUNS times: its verdict, wall and CPU seconds, and the process's
// peak memory. --without-log marks the copy as kept without a log, so that
// the check tries the program's writes on a copy in memory instead of in
// place. --with-journal also leaves beside it the rollback journal of a
// writer that stopped halfway through rewriting every tenth value (the
// check plays it back in memory).
//
//   store_check STORE [RUNS] [--without-log] [--with-journal]
#include "win/registry.h"
#include "win/text.h"

#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: store_check STORE [RUNS] [--without-log] [--with-journal]\n");
    return 2;
  }
  const std::string store = argv[1];
  int runs = 3;
  bool withoutLog = false;
  bool withJournal = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--without-log") == 0) withoutLog = true;
    else if (std::strcmp(argv[i], "--with-journal") == 0) withoutLog = withJournal = true;
    else runs = std::atoi(argv[i]);
  }
  std::string folder = (std::filesystem::temp_directory_path() / "store_check.XXXXXX").string();
  if (!mkdtemp(folder.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string copy = folder + "/registry.db";
  setenv("RAVENSIGHT_REGISTRY", copy.c_str(), 1);
  // The file and journal of a writer stopped halfway, taken while its
  // transaction is open (its pages spilled into the file), before the
  // rollback of its close.
  const std::string halfway = folder + "/halfway.db";
  if (withJournal) {
    const std::string writer = folder + "/writer.db";
    std::filesystem::copy_file(store, writer);
    {
      std::fstream header(writer, std::ios::in | std::ios::out | std::ios::binary);
      header.seekp(18);
      header.write("\1\1", 2);
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(writer.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, "PRAGMA cache_size = 16; BEGIN IMMEDIATE; "
                         "UPDATE reg_value SET data = zeroblob(length(data)) WHERE id % 10 = 0;",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "no journal made: %s\n", sqlite3_errmsg(db));
      return 1;
    }
    std::filesystem::copy_file(writer, halfway);
    std::filesystem::copy_file(writer + "-journal", halfway + "-journal");
    sqlite3_close(db);
    std::printf("journal_mb %.0f\n", static_cast<double>(std::filesystem::file_size(halfway + "-journal")) / 1e6);
  }
  int status = 0;
  for (int run = 0; run < runs; ++run) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(copy + suffix);
    std::filesystem::copy_file(withJournal ? halfway : store, copy);
    if (withJournal) std::filesystem::copy_file(halfway + "-journal", copy + "-journal");
    if (withoutLog) {
      std::fstream header(copy, std::ios::in | std::ios::out | std::ios::binary);
      header.seekp(18);
      header.write("\1\1", 2);
    }
    const double cpu = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const win::StoreCheck check = win::RegCheckStore();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double used = CpuSeconds() - cpu;
    win::RegCloseStore();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("problem %d wall_s %.3f cpu_s %.3f peak_mb %.0f %s\n", static_cast<int>(check.problem), wall, used,
                static_cast<double>(usage.ru_maxrss) / 1024.0, win::WideToUtf8(check.detail).c_str());
    if (check.problem != win::StoreProblem::None) status = 1;
  }
  std::filesystem::remove_all(folder);
  return status;
}
