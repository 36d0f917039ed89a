/*
 * Holds a server's live values and tables in a working and a display copy, and moves the first
 * into the second. A writer thread opens an update with BeginUpdate, which takes m_updateMutex and
 * marks that thread the owner. Setters and working-table calls check that owner, write m_working
 * or the working tables, and set m_written; the outermost EndUpdate then publishes under the
 * exclusive side of m_publishLock. Getters take the shared side through ReadBracket and read only
 * m_display and the display tables. Changes to the table map, the panes, the users-table id and
 * the display column widths also take the exclusive side, so readers never see them half done.
 */
#include "data/RuntimeServerData.h"

#include "RVServices/QFRegTool.h"
#include "win/registry.h"

namespace {
// Returned by reference when GetTableName finds no table, so it lives as long as the program.
const std::wstring kNoName;
}

// Holds the reader's bracket for the scope of one getter, and gives it back even when the getter
// leaves early.
class RuntimeServerData::ReadBracket {
 public:
  explicit ReadBracket(RuntimeServerData& data) : m_data(data) { m_data.BeginRead(); }
  ~ReadBracket() { m_data.EndRead(); }
  ReadBracket(const ReadBracket&) = delete;
  ReadBracket& operator=(const ReadBracket&) = delete;

 private:
  RuntimeServerData& m_data;
};

RuntimeServerData::RuntimeServerData() = default;
RuntimeServerData::~RuntimeServerData() = default;

// --- brackets -------------------------------------------------------------

void RuntimeServerData::BeginRead() { m_publishLock.EnterShared(); }
void RuntimeServerData::EndRead() { m_publishLock.LeaveShared(); }

// No thread matches while no update is open, since the owner is then the empty thread id.
bool RuntimeServerData::IsInUpdate() const {
  return m_updateOwner.load() == std::this_thread::get_id();
}

// Each call locks m_updateMutex once, and its EndUpdate unlocks it once. Only the outermost call
// records the owner, clears m_written and opens the working tables for writing.
void RuntimeServerData::BeginUpdate() {
  m_updateMutex.lock();
  if (m_updateDepth++ == 0) {
    m_updateOwner.store(std::this_thread::get_id());
    m_written = false;
    for (auto& [id, pair] : m_tables) {
      pair->working.SetWritable(true);
    }
  }
}

void RuntimeServerData::EndUpdate() {
  // Only the thread with the update open can end it.
  if (!IsInUpdate()) {
    return;
  }
  // With two nested pairs the depth goes 2, 1, 0, and only the step to 0 publishes or closes the
  // working tables.
  if (--m_updateDepth == 0) {
    // An update that wrote nothing (the GUI thread's after a ping, for its
    // alerts) leaves the display copy as it is.
    if (m_written) {
      publish();
    } else {
      for (auto& [id, pair] : m_tables) pair->working.SetWritable(false);
    }
    // Cleared while the mutex is still held, so IsInUpdate is false on every thread until the next
    // outermost BeginUpdate.
    m_updateOwner.store(std::thread::id{});
  }
  m_updateMutex.unlock();
}

void RuntimeServerData::publish() {
  // Waits until every reader has left, then replaces the values and each display table with the
  // working ones. Readers therefore see either the old query or the new one.
  m_publishLock.EnterExclusive();
  m_display = m_working;
  for (auto& [id, pair] : m_tables) {
    pair->display.Copy(&pair->working);
    pair->working.SetWritable(false);
  }
  m_publishLock.LeaveExclusive();
}

void RuntimeServerData::AddRef() { m_refCount.fetch_add(1); }

void RuntimeServerData::Release() {
  // fetch_sub returns the count before the decrement, so 1 means this call dropped the last
  // reference.
  if (m_refCount.fetch_sub(1) == 1) {
    delete this;
  }
}

// --- values ---------------------------------------------------------------

template <typename Fn>
RVRESULT RuntimeServerData::setWorking(Fn fn) {
  // Answers RV_LOCKED on any thread but the update's owner; a write marks the update so that its
  // end publishes.
  if (!IsInUpdate()) {
    return RV_LOCKED;
  }
  m_written = true;
  fn(m_working);
  return RV_OK;
}

RVRESULT RuntimeServerData::SetServerName(std::wstring name) {
  return setWorking([&](Values& v) { v.serverName = std::move(name); });
}
RVRESULT RuntimeServerData::SetMaxUsers(int count) {
  return setWorking([&](Values& v) { v.maxUsers = count; });
}
RVRESULT RuntimeServerData::SetNumUsers(int count) {
  return setWorking([&](Values& v) { v.numUsers = count; });
}
RVRESULT RuntimeServerData::SetAuxStatus(std::wstring text) {
  return setWorking([&](Values& v) { v.auxStatus = std::move(text); });
}
RVRESULT RuntimeServerData::SetStatusText(std::wstring text) {
  return setWorking([&](Values& v) { v.statusText = std::move(text); });
}
RVRESULT RuntimeServerData::SetState(int state) {
  return setWorking([&](Values& v) { v.state = state; });
}
RVRESULT RuntimeServerData::SetStateUp() { return SetState(-2); }
RVRESULT RuntimeServerData::SetStateDown() { return SetState(-3); }
RVRESULT RuntimeServerData::SetTipText(std::wstring text) {
  return setWorking([&](Values& v) { v.tipText = std::move(text); });
}

std::wstring RuntimeServerData::GetServerName() {
  ReadBracket read(*this);
  return m_display.serverName;
}
int RuntimeServerData::GetMaxUsers() {
  ReadBracket read(*this);
  return m_display.maxUsers;
}
int RuntimeServerData::GetNumUsers() {
  ReadBracket read(*this);
  return m_display.numUsers;
}
std::wstring RuntimeServerData::GetAuxStatus() {
  ReadBracket read(*this);
  return m_display.auxStatus;
}
std::wstring RuntimeServerData::GetStatusText() {
  ReadBracket read(*this);
  return m_display.statusText;
}
int RuntimeServerData::GetState() {
  ReadBracket read(*this);
  return m_display.state;
}
std::wstring RuntimeServerData::GetTipText() {
  ReadBracket read(*this);
  return m_display.tipText;
}

// --- tables ---------------------------------------------------------------

RVTable* RuntimeServerData::FindDisplayTable(const std::wstring& id) {
  auto it = m_tables.find(id);
  return it == m_tables.end() ? nullptr : &it->second->display;
}

// Also used by the working getters, so GetWorkingData inside an update marks it written and its
// end publishes.
RVTable* RuntimeServerData::FindWorkingTable(const std::wstring& id) {
  // A working table handed out in an update may be written through.
  if (IsInUpdate()) m_written = true;
  auto it = m_tables.find(id);
  return it == m_tables.end() ? nullptr : &it->second->working;
}

std::vector<std::wstring> RuntimeServerData::GetTableIds() {
  ReadBracket read(*this);
  std::vector<std::wstring> ids;
  for (ServerTablePair* pair : GetTables()) {
    ids.push_back(pair->working.GetID());
  }
  return ids;
}

template <typename Fn>
RVRESULT RuntimeServerData::onWorking(const std::wstring& id, Fn fn) {
  if (!IsInUpdate()) {
    return RV_LOCKED;
  }
  RVTable* table = FindWorkingTable(id);
  if (table == nullptr) {
    return RV_OUT_OF_RANGE;
  }
  // The callback's result becomes the answer as RVRESULT. GetWorkingNumRows thus returns a row
  // count in it, and RV_LOCKED or RV_OUT_OF_RANGE in place of a count.
  return static_cast<RVRESULT>(fn(*table));
}

RVRESULT RuntimeServerData::CreateTable(const std::wstring& id) {
  if (!IsInUpdate()) {
    return RV_LOCKED;
  }
  // A duplicate id changes nothing and does not mark the update.
  if (m_tables.count(id) != 0) {
    return RV_OUT_OF_RANGE;
  }
  m_written = true;
  auto pair = std::make_unique<ServerTablePair>(id);
  // BeginUpdate opened only the tables that existed then, so a new one is opened here.
  pair->working.SetWritable(true);
  // Readers look tables up without the update mutex, so the list and map grow only while no reader
  // is inside.
  m_publishLock.EnterExclusive();
  m_tableList.push_back(pair.get());
  m_tables.emplace(id, std::move(pair));
  m_publishLock.LeaveExclusive();
  return RV_OK;
}

bool RuntimeServerData::HasTable(const std::wstring& id) {
  ReadBracket read(*this);
  return m_tables.count(id) != 0;
}

const std::wstring& RuntimeServerData::GetTableName(const std::wstring& id) {
  ReadBracket read(*this);
  RVTable* table = FindDisplayTable(id);
  // The reference points into the display table and is valid while that table exists.
  return table == nullptr ? kNoName : table->GetName();
}

RVRESULT RuntimeServerData::SetTableName(const std::wstring& id, const std::wstring& name) {
  return onWorking(id, [&](RVTable& t) { return t.SetName(name); });
}

RVRESULT RuntimeServerData::SetUsersTableId(const std::wstring& id) {
  if (!IsInUpdate()) {
    return RV_LOCKED;
  }
  // A single copy that readers see at once.
  m_publishLock.EnterExclusive();
  m_usersTableId = id;
  m_publishLock.LeaveExclusive();
  return RV_OK;
}

const std::wstring& RuntimeServerData::GetUsersTableId() { return m_usersTableId; }

RVRESULT RuntimeServerData::SetNumCols(const std::wstring& id, int count) {
  return onWorking(id, [&](RVTable& t) { return t.SetNumCols(count); });
}
RVRESULT RuntimeServerData::SetColHeaderTitle(const std::wstring& id, int col,
                                              const std::wstring& title) {
  return onWorking(id, [&](RVTable& t) { return t.SetColHeaderTitle(col, title); });
}
RVRESULT RuntimeServerData::SetColDefaultWidth(const std::wstring& id, int col, int width) {
  return onWorking(id, [&](RVTable& t) { return t.SetColDefaultWidth(col, width); });
}
RVRESULT RuntimeServerData::SetColWidthToDefault(const std::wstring& id) {
  return onWorking(id, [&](RVTable& t) { return t.SetColWidthToDefault(); });
}
RVRESULT RuntimeServerData::SetColHeaderWidth(const std::wstring& id, int col, int width) {
  return onWorking(id, [&](RVTable& t) { return t.SetColHeaderWidth(col, width); });
}
RVRESULT RuntimeServerData::ResetData(const std::wstring& id) {
  return onWorking(id, [&](RVTable& t) { return t.ResetData(); });
}
RVRESULT RuntimeServerData::AddRow(const std::wstring& id) {
  return onWorking(id, [&](RVTable& t) { return t.AddRow(); });
}
RVRESULT RuntimeServerData::SetData(const std::wstring& id, int col, int row,
                                    const std::wstring& text) {
  return onWorking(id, [&](RVTable& t) { return t.SetData(col, row, text); });
}
RVRESULT RuntimeServerData::GetWorkingData(const std::wstring& id, int col, int row,
                                           std::wstring& text) {
  return onWorking(id, [&](RVTable& t) { return t.GetData(col, row, text); });
}
int RuntimeServerData::GetWorkingNumRows(const std::wstring& id) {
  return onWorking(id, [&](RVTable& t) { return t.GetNumRows(); });
}

template <typename Fn>
RVRESULT RuntimeServerData::onDisplay(const std::wstring& id, Fn fn) {
  ReadBracket read(*this);
  RVTable* table = FindDisplayTable(id);
  // Display reads need no update. An unknown id gives RV_OUT_OF_RANGE, which is also the count
  // that GetNumCols and GetNumRows return.
  return table == nullptr ? RV_OUT_OF_RANGE : static_cast<RVRESULT>(fn(*table));
}

int RuntimeServerData::GetNumCols(const std::wstring& id) {
  return onDisplay(id, [](RVTable& t) { return t.GetNumCols(); });
}
int RuntimeServerData::GetNumRows(const std::wstring& id) {
  return onDisplay(id, [](RVTable& t) { return t.GetNumRows(); });
}
RVRESULT RuntimeServerData::GetColHeaderTitle(const std::wstring& id, int col, std::wstring& title) {
  return onDisplay(id, [&](RVTable& t) { return t.GetColHeaderTitle(col, title); });
}
RVRESULT RuntimeServerData::GetColDefaultWidth(const std::wstring& id, int col, int& width) {
  return onDisplay(id, [&](RVTable& t) { return t.GetColDefaultWidth(col, width); });
}
RVRESULT RuntimeServerData::GetColHeaderWidth(const std::wstring& id, int col, int& width) {
  return onDisplay(id, [&](RVTable& t) { return t.GetColHeaderWidth(col, width); });
}
RVRESULT RuntimeServerData::GetData(const std::wstring& id, int col, int row, std::wstring& text) {
  return onDisplay(id, [&](RVTable& t) { return t.GetData(col, row, text); });
}

// --- panes, flags, clear --------------------------------------------------

RVRESULT RuntimeServerData::AddPluginPane(IRVPluginPane* pane) {
  if (!IsInUpdate()) {
    return RV_LOCKED;
  }
  if (pane == nullptr) {
    return RV_OUT_OF_RANGE;
  }
  // The pane is visible at once and does not mark the update, so it causes no publish.
  auto wrapper = std::make_unique<CPluginPane>(pane, m_plugin.load());
  m_publishLock.EnterExclusive();
  m_panes.push_back(std::move(wrapper));
  m_publishLock.LeaveExclusive();
  return RV_OK;
}

int RuntimeServerData::SetBusy(bool busy) {
  m_busy.store(busy);
  return 1;
}

int RuntimeServerData::SetWebParsing(bool parsing) {
  m_webParsing.store(parsing);
  return 1;
}

bool RuntimeServerData::IsWebParsing() const { return m_webParsing.load(); }

RVRESULT RuntimeServerData::Clear() {
  // The update mutex first, as EndUpdate takes them.
  std::lock_guard update(m_updateMutex);
  m_publishLock.EnterExclusive();
  // Both copies, all tables and all panes go; Clear itself needs no open update.
  m_display = Values{};
  m_working = Values{};
  m_busy.store(false);
  // The web mark stays: it belongs to a running pass, which clears it.
  m_tableList.clear();
  m_tables.clear();
  m_usersTableId.clear();
  m_panes.clear();
  m_publishLock.LeaveExclusive();
  return RV_OK;
}

void RuntimeServerData::ClearResults() {
  // The ids are read under the reader bracket before the update opens. The values are then emptied
  // except for the state, so after the forced publish the display keeps the up, down or count
  // state while its texts and rows are empty.
  const std::vector<std::wstring> ids = GetTableIds();
  BeginUpdate();
  const int state = m_working.state;
  m_working = Values{};
  m_working.state = state;
  // Set by hand, since assigning m_working bypasses the setters.
  m_written = true;
  for (const std::wstring& id : ids) ResetData(id);
  EndUpdate();
}

// --- column widths --------------------------------------------------------

std::wstring RuntimeServerData::widthsPath(const std::wstring& serverId) {
  // For a server id of abc, the key is Servers\abc\TableWidths.
  return L"Servers\\" + serverId + L"\\TableWidths";
}

RVRESULT RuntimeServerData::SaveColWidth(const std::wstring& id, const std::wstring& keyPath,
                                         const std::wstring& subName) {
  // Saving reads the display table only, so the reader bracket is enough.
  return onDisplay(id, [&](RVTable& t) { return t.SaveColWidth(keyPath, subName); });
}

RVRESULT RuntimeServerData::RetrieveColWidth(const std::wstring& id, const std::wstring& keyPath,
                                             const std::wstring& subName) {
  // Changes the display table: readers stay out.
  std::lock_guard update(m_updateMutex);
  // The locks are taken in Clear's order: update mutex, then publish lock.
  m_publishLock.EnterExclusive();
  RVTable* table = FindDisplayTable(id);
  RVRESULT result = table == nullptr
                        ? RV_OUT_OF_RANGE
                        : static_cast<RVRESULT>(table->RetrieveColWidth(keyPath, subName));
  m_publishLock.LeaveExclusive();
  return result;
}

void RuntimeServerData::SaveColumnWidths(const std::wstring& serverId) {
  ReadBracket read(*this);
  std::wstring path;
  for (auto& [id, pair] : m_tables) {
    // Tables whose widths are already stored are skipped; the path is built once, at the first
    // table that needs it.
    if (pair->display.ColWidthsStored()) continue;
    if (path.empty()) path = widthsPath(serverId);
    pair->display.SaveColWidth(path, id);
  }
}

bool RuntimeServerData::ColumnWidthsStored() {
  ReadBracket read(*this);
  // True when there are no tables.
  for (auto& [id, pair] : m_tables)
    if (!pair->display.ColWidthsStored()) return false;
  return true;
}

void RuntimeServerData::RestoreColumnWidths(const std::wstring& serverId) {
  std::lock_guard update(m_updateMutex);
  m_publishLock.EnterExclusive();
  // Most servers never stored any widths: one look for them all.
  const std::wstring path = widthsPath(serverId);
  QFRegTool stored;
  // Only a missing key counts as none; any other answer from OpenExistingKey lets each table try
  // its own values.
  const bool none = stored.OpenExistingKey(path) == win::ERROR_FILE_NOT_FOUND;
  stored.CloseKey();
  for (auto& [id, pair] : m_tables) {
    RVTable& display = pair->display;
    // The display table is opened for writing just for the reset to default widths, then closed
    // again.
    display.SetWritable(true);
    display.SetColWidthToDefault();
    display.SetWritable(false);
    if (none) {
      display.NoStoredColWidth();
    } else {
      display.RetrieveColWidth(path, id);
    }
  }
  m_publishLock.LeaveExclusive();
}
