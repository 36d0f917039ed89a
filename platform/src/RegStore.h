// The process's connections to the registry file: a small pool for single
// calls, and one connection held by each thread inside a RegTransaction.
#pragma once

#include "RegConnection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace win::detail {

class RegStore {
 public:
  // A connection of the current file: an idle one or a new one.
  static long Acquire(std::unique_ptr<RegConnection>& out, std::uint64_t& generation);
  // Back to the pool, unless the store was closed since it was taken.
  static void Release(std::unique_ptr<RegConnection> conn, std::uint64_t generation);

  // The calling thread's transaction connection, null outside RegTransaction.
  static RegConnection* ThreadConnection();

  // Runs body in a write transaction of the calling thread: a new one
  // (BEGIN IMMEDIATE, committed when body returns ERROR_SUCCESS) or, inside a
  // RegTransaction, a savepoint. Anything but ERROR_SUCCESS undoes body's writes.
  // A body of one write statement needs no savepoint: SQLite undoes a failed
  // statement by itself.
  static long WithWrite(const std::function<long(RegConnection&)>& body, bool oneStatement = false);

  // RegTransaction's two ends on the calling thread; depth counts nesting.
  static long BeginTransaction(int& depth);
  static long EndTransaction(int depth, bool commit);
  // RegReadTransaction's two ends: a deferred transaction that only reads,
  // or one more level of the thread's open transaction.
  static long BeginRead(int& depth);
  static long EndRead(int depth);
  // Writes the calling thread was refused inside read scopes so far.
  static std::uint64_t RefusedWrites();

  static std::wstring File();
  static void Close();
  // A check in the background begins: new connections open only where that
  // writes nothing, until its verdict is told by one of the three below.
  static void CheckBegins();
  // The check found nothing that keeps the store from being written.
  static void CheckEnds();
  // Refuses every connection until Close: the file must not be written.
  static void Refuse();
  // Opens connections only for reading until Close: the file takes no
  // write, and none is tried on it.
  static void RefuseWrites();
};

// Returns once no check of the store is running (RegCheckStoreInBackground).
void WaitForStoreCheck();

}  // namespace win::detail
