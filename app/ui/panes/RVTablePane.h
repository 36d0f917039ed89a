// The base of the panes that show one table of the selected server (the
// Users pane and the List pane): a report list that mirrors the table's
// display copy as of the last RVPN_SERVERCHANGED, and column widths that the
// user drags going back into the server's table.
//
// A dragged width goes into the table inside an update of the live data,
// which the GUI thread may open only while no query runs: while the server
// is busy the width waits (and the list keeps showing it) until the pane
// next hears of that server idle (RVPN_SERVERCHANGED after the query,
// RVPN_BUSYCHANGED, or the next drag).
//
// The table is copied under the live data's read lock, then rows and columns
// are rewritten in place (no clearing, one repaint), surplus rows go from the
// end, and the selected row follows its first cell (the player's or rule's
// name) to wherever it moved; a row whose name left takes the selection along.
// A table the server no longer has shows an empty list. Only a user's drag of a
// header border counts (read when the mouse button comes up; widths a fill sets
// never go back); the new width goes in together with every other column's
// shown width (restored widths live in the display copy only, and a publish
// copies the whole header).
#pragma once

#include "panes/RVHostPane.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class ReportList;
class RuntimeServerData;

class RVTablePane : public RVHostPane {
 public:
  // The list's inset from the pane's right and bottom edges.
  static constexpr int kListInset = 17;

  MonitoredServerInfo* GetServer() const { return m_server.get(); }
  const std::wstring& GetTableId() const { return m_tableId; }
  ReportList* List() const { return m_list; }
  // Dragged widths not yet in their table (their server was busy).
  std::size_t PendingWidthCount() const;

 protected:
  RVTablePane(IMainWindow* main, std::wstring title, const Traits& traits, int listId);

  win::LRESULT OnMessage(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam, bool& handled) override;
  void resizeEvent(QResizeEvent* event) override;

  // Under the data's read lock, before the table is read: the Users pane
  // takes the server's users table id here.
  virtual void ChooseTable(RuntimeServerData&) {}
  // The image of a row: null for none (the List pane).
  virtual const QIcon* RowIcon(bool /*buddy*/) const { return nullptr; }

  std::shared_ptr<MonitoredServerInfo> m_server;
  std::wstring m_tableId;

 private:
  struct PendingWidths {
    std::weak_ptr<MonitoredServerInfo> server;
    std::wstring table;
    std::map<int, int> widths;  // column, width
  };

  void Fill(win::WPARAM wParam);
  void OnUserWidth(int col, int width);
  void ApplyPendingWidths();
  PendingWidths* FindPending(const MonitoredServerInfo* server, const std::wstring& table);

  ReportList* m_list;
  std::vector<PendingWidths> m_pending;
};
