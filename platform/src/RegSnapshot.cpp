#include "RegSnapshot.h"

#include "win/registry.h"

namespace win::detail {

RegSnapshot::RegSnapshot(RegConnection& c) : m_conn(c) {
  if (!c.InTransaction()) {
    RegConnection::Statement begin(c, "BEGIN DEFERRED");
    m_status = MapRegError(begin.Step());
    if (m_status != ERROR_SUCCESS) return;
    m_began = true;
  }
  if (c.WriteVersion(m_dataVersion)) return;
  // Read inside the transaction, the version is that of the state it sees.
  RegConnection::Statement version(c, "PRAGMA data_version");
  const int step = version.Step();
  if (step == SQLITE_ROW) {
    m_dataVersion = version.Int(0);
    c.KeepWriteVersion(m_dataVersion);
  } else {
    m_status = MapRegError(step);
  }
}

RegSnapshot::~RegSnapshot() {
  if (!m_began) return;
  RegConnection::Statement end(m_conn, "COMMIT");
  // A failed commit is rolled back so the connection is not left inside this transaction.
  if (end.Step() != SQLITE_DONE) m_conn.Exec("ROLLBACK");
}

}  // namespace win::detail
