/*
 * Lends a call the thread's own registry connection or, failing that, a pooled one returned on
 * destruction.
 */
#include "RegLease.h"

#include "RegStore.h"
#include "win/registry.h"

#include <memory>

namespace win::detail {

RegLease::RegLease() {
  if ((m_conn = RegStore::ThreadConnection())) {
    // The thread's connection serves only inside its transaction.
    m_status = m_conn->InTransaction() ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
    return;
  }
  std::unique_ptr<RegConnection> conn;
  m_status = RegStore::Acquire(conn, m_generation);
  if (m_status == ERROR_SUCCESS) {
    m_conn = conn.release();
    m_pooled = true;
  }
}

RegLease::~RegLease() {
  if (m_pooled) RegStore::Release(std::unique_ptr<RegConnection>(m_conn), m_generation);
}

}  // namespace win::detail
