/*
 * Implements IRVServerData for tests with a working and a display copy of every value and table.
 * Setters write the working copy and getters read the display copy. The outermost EndUpdate copies
 * working onto display and locks the working tables again. Updates nest through m_depth, and
 * setters, CreateTable, SetUsersTableId and AddPluginPane succeed only above depth zero; outside
 * it they answer RV_LOCKED. Table setters go through onWorking, which answers RV_OUT_OF_RANGE for
 * an unknown table. DefineTable and PublishRules open their own update, so they work at depth zero
 * too.
 */
#include "support/FakeServerData.h"

#include "RVHostApi/RVServerState.h"

namespace {
// GetTableName returns a reference, so an unknown id needs a string that outlives the call.
const std::wstring kNoName;
}  // namespace

void FakeServerData::DefineTable(const std::wstring& id, const std::vector<std::wstring>& titles) {
  // CreateTable is refused at depth zero, hence the bracket. If the id already exists, creation
  // fails but the column calls still go to the existing table.
  BeginUpdate();
  CreateTable(id);
  SetNumCols(id, static_cast<int>(titles.size()));
  for (int c = 0; c < static_cast<int>(titles.size()); ++c)
    SetColHeaderTitle(id, c, titles[static_cast<std::size_t>(c)]);
  EndUpdate();
}

void FakeServerData::PublishRules(const std::vector<std::pair<std::wstring, std::wstring>>& rules) {
  if (!HasTable(L"PropertiesTable")) DefineTable(L"PropertiesTable", {L"Name", L"Value"});
  BeginUpdate();
  ResetData(L"PropertiesTable");
  for (const auto& [name, value] : rules) {
    // The new row's index is the count before AddRow: with 2 rows, the new row is row 2.
    const int row = GetWorkingNumRows(L"PropertiesTable");
    AddRow(L"PropertiesTable");
    SetData(L"PropertiesTable", 0, row, name);
    SetData(L"PropertiesTable", 1, row, value);
  }
  EndUpdate();
}

std::vector<std::vector<std::wstring>> FakeServerData::Rows(const std::wstring& id,
                                                            bool fromWorking) {
  RVRESULT result = RV_OK;
  // The working copy can be read only inside an update; outside one, working() gives null and the
  // result is empty.
  RVTable* table = fromWorking ? working(id, result) : display(id);
  std::vector<std::vector<std::wstring>> rows;
  if (!table) return rows;
  for (int r = 0; r < table->GetNumRows(); ++r) {
    std::vector<std::wstring>& row = rows.emplace_back();
    for (int c = 0; c < table->GetNumCols(); ++c) table->GetData(c, r, row.emplace_back());
  }
  return rows;
}

void FakeServerData::BeginUpdate() {
  // Every call is counted, nested or not, so UpdatesBegun differing from UpdatesEnded shows an
  // unclosed bracket.
  ++m_updatesBegun;
  // Only the outermost BeginUpdate unlocks the working tables.
  if (m_depth++ == 0)
    for (auto& [id, pair] : m_tables) pair.working->SetWritable(true);
}

void FakeServerData::EndUpdate() {
  ++m_updatesEnded;
  // An EndUpdate at depth zero is counted but changes nothing; inner ones only lower the depth.
  if (m_depth == 0 || --m_depth > 0) return;
  m_display = m_working;
  for (auto& [id, pair] : m_tables) {
    // Copying keeps the display table apart from later edits to the working one.
    pair.display->Copy(pair.working.get());
    pair.working->SetWritable(false);
  }
}

RVRESULT FakeServerData::SetStateUp() { return SetState(RV_STATE_UP); }
RVRESULT FakeServerData::SetStateDown() { return SetState(RV_STATE_DOWN); }

RVTable* FakeServerData::working(const std::wstring& id, RVRESULT& result) {
  auto found = m_tables.find(id);
  // A missing table wins over the lock: an unknown id gives RV_OUT_OF_RANGE even outside an
  // update.
  result = found == m_tables.end() ? RV_OUT_OF_RANGE : m_depth == 0 ? RV_LOCKED : RV_OK;
  return result == RV_OK ? found->second.working.get() : nullptr;
}

RVTable* FakeServerData::display(const std::wstring& id) {
  auto found = m_tables.find(id);
  return found == m_tables.end() ? nullptr : found->second.display.get();
}

RVRESULT FakeServerData::CreateTable(const std::wstring& id) {
  if (m_depth == 0) return RV_LOCKED;
  // A second CreateTable with the same id is refused and leaves the existing pair as it is.
  if (m_tables.count(id)) return RV_OUT_OF_RANGE;
  Tables& pair = m_tables[id];
  pair.working = std::make_unique<RVTable>(id);
  pair.display = std::make_unique<RVTable>(id);
  // Made writable here because BeginUpdate unlocked only the tables that existed then.
  pair.working->SetWritable(true);
  return RV_OK;
}

const std::wstring& FakeServerData::GetTableName(const std::wstring& id) {
  RVTable* table = display(id);
  return table ? table->GetName() : kNoName;
}

RVRESULT FakeServerData::SetUsersTableId(const std::wstring& id) {
  if (m_depth == 0) return RV_LOCKED;
  m_usersTableId = id;
  return RV_OK;
}

RVRESULT FakeServerData::SetTableName(const std::wstring& id, const std::wstring& name) {
  return onWorking(id, [&](RVTable& t) { return t.SetName(name); });
}
RVRESULT FakeServerData::SetNumCols(const std::wstring& id, int count) {
  return onWorking(id, [&](RVTable& t) { return t.SetNumCols(count); });
}
RVRESULT FakeServerData::SetColHeaderTitle(const std::wstring& id, int col,
                                           const std::wstring& title) {
  return onWorking(id, [&](RVTable& t) { return t.SetColHeaderTitle(col, title); });
}
RVRESULT FakeServerData::SetColDefaultWidth(const std::wstring& id, int col, int width) {
  return onWorking(id, [&](RVTable& t) { return t.SetColDefaultWidth(col, width); });
}
RVRESULT FakeServerData::SetColWidthToDefault(const std::wstring& id) {
  return onWorking(id, [&](RVTable& t) { return t.SetColWidthToDefault(); });
}
RVRESULT FakeServerData::SetColHeaderWidth(const std::wstring& id, int col, int width) {
  return onWorking(id, [&](RVTable& t) { return t.SetColHeaderWidth(col, width); });
}
// On failure onWorking casts the RVRESULT to int, so the error code comes back in place of a
// count.
int FakeServerData::GetWorkingNumRows(const std::wstring& id) {
  return onWorking(id, [&](RVTable& t) { return t.GetNumRows(); });
}
RVRESULT FakeServerData::ResetData(const std::wstring& id) {
  return onWorking(id, [&](RVTable& t) { return t.ResetData(); });
}
RVRESULT FakeServerData::AddRow(const std::wstring& id) {
  return onWorking(id, [&](RVTable& t) { return t.AddRow(); });
}
RVRESULT FakeServerData::SetData(const std::wstring& id, int col, int row,
                                 const std::wstring& text) {
  return onWorking(id, [&](RVTable& t) { return t.SetData(col, row, text); });
}
RVRESULT FakeServerData::GetWorkingData(const std::wstring& id, int col, int row,
                                        std::wstring& text) {
  return onWorking(id, [&](RVTable& t) { return t.GetData(col, row, text); });
}

int FakeServerData::GetNumCols(const std::wstring& id) {
  RVTable* table = display(id);
  // An unknown id gives RV_OUT_OF_RANGE in place of a count.
  return table ? table->GetNumCols() : RV_OUT_OF_RANGE;
}
RVRESULT FakeServerData::GetColHeaderTitle(const std::wstring& id, int col, std::wstring& title) {
  RVTable* table = display(id);
  return table ? table->GetColHeaderTitle(col, title) : RV_OUT_OF_RANGE;
}
RVRESULT FakeServerData::GetColDefaultWidth(const std::wstring& id, int col, int& width) {
  RVTable* table = display(id);
  return table ? table->GetColDefaultWidth(col, width) : RV_OUT_OF_RANGE;
}
RVRESULT FakeServerData::GetColHeaderWidth(const std::wstring& id, int col, int& width) {
  RVTable* table = display(id);
  return table ? table->GetColHeaderWidth(col, width) : RV_OUT_OF_RANGE;
}
int FakeServerData::GetNumRows(const std::wstring& id) {
  RVTable* table = display(id);
  return table ? table->GetNumRows() : RV_OUT_OF_RANGE;
}
RVRESULT FakeServerData::GetData(const std::wstring& id, int col, int row, std::wstring& text) {
  RVTable* table = display(id);
  return table ? table->GetData(col, row, text) : RV_OUT_OF_RANGE;
}

// The update depth, the counters, the references and the panes are left alone, so an open update
// stays open after Clear.
RVRESULT FakeServerData::Clear() {
  m_working = m_display = Values{};
  m_tables.clear();
  m_usersTableId.clear();
  return RV_OK;
}
