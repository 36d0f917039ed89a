// The bracket of one query: the server's live-data update is open for the
// whole query, and however the query ends the update is closed and the
// query's socket too. The query's reports wait for its end, each cause once.
#pragma once

#include "RVHostApi/IRVServerData.h"
#include "RVServices/RVReportScope.h"
#include "rvnet/QuerySocket.h"

namespace gamespy {

class QueryScope {
 public:
  QueryScope(IRVServerData& data, rvnet::QuerySocket& socket) : m_data(data), m_socket(socket) {
    m_data.BeginUpdate();
  }
  QueryScope(const QueryScope&) = delete;
  QueryScope& operator=(const QueryScope&) = delete;
  ~QueryScope() {
    m_data.EndUpdate();
    m_socket.Close();
  }

 private:
  // Opened first, closed last: the update and the socket are over when the reports go.
  RVReportScope m_reports;
  IRVServerData& m_data;
  rvnet::QuerySocket& m_socket;
};

}  // namespace gamespy
