/*
 * Extends DynamicTableType with a write lock, per-column default widths, one icon flag per row
 * packed into 32-bit blocks, a cap on cell text bytes and a flag marking header changes for Copy.
 * Setters refuse with RV_LOCKED unless m_writable is set. Column widths are saved to and read from
 * the registry under path\sub as values width0, width1 and so on, and m_storedWidths remembers
 * what the registry holds so an unchanged save writes nothing.
 */
#include "RVServices/RVTable.h"

#include "RVServices/QFRegTool.h"
#include "win/registry.h"

#include <algorithm>
#include <new>

RVTable::RVTable(const std::wstring& id) : m_id(id) {}

RVTable::RVTable(const RVTable& other)
    : DynamicTableType(other),
      m_storedWidths(other.m_storedWidths),
      m_defaultWidths(other.m_defaultWidths),
      m_writable(other.m_writable),
      m_iconBlocks(other.m_iconBlocks),
      m_changed(other.m_changed),
      m_textBytes(other.m_textBytes),
      m_name(other.m_name),
      m_id(other.m_id) {}

RVTable::~RVTable() = default;

void RVTable::Reset() {
  m_defaultWidths.clear();
  m_iconBlocks.clear();
  m_textBytes = 0;
  DynamicTableType::Reset();
}

RVRESULT RVTable::SetName(const std::wstring& name) {
  if (!m_writable) return RV_LOCKED;
  m_name = name;
  m_changed = true;
  return RV_OK;
}

RVRESULT RVTable::SetNumCols(int n) {
  if (!m_writable) return RV_LOCKED;
  m_changed = true;
  // Reset drops rows, icon blocks and the text byte count before the base changes the column
  // count.
  Reset();
  RVRESULT result = DynamicTableType::SetNumCols(n);
  if (result != RV_OK) return result;
  try {
    m_defaultWidths.assign(static_cast<std::size_t>(n), kDefaultDefaultWidth);
  } catch (const std::bad_alloc&) {
    // Clearing again leaves no columns without default widths.
    Reset();
    return RV_OUT_OF_MEMORY;
  }
  return RV_OK;
}

RVRESULT RVTable::SetColHeaderTitle(int col, const std::wstring& title) {
  if (!m_writable) return RV_LOCKED;
  m_changed = true;
  return DynamicTableType::SetColHeaderTitle(col, title);
}

RVRESULT RVTable::SetColHeaderWidth(int col, int width) {
  if (!m_writable) return RV_LOCKED;
  m_changed = true;
  return DynamicTableType::SetColHeaderWidth(col, width);
}

RVRESULT RVTable::SetData(int col, int row, const std::wstring& text) {
  if (!m_writable) return RV_LOCKED;
  return PutData(col, row, text);
}

RVRESULT RVTable::PutData(int col, int row, const std::wstring& text) {
  if (!ColumnInRange(col) || row < 0 || row >= GetNumRows()) return RV_OUT_OF_RANGE;
  constexpr std::size_t kCharBytes = sizeof(wchar_t);
  std::wstring& cell = GetRowTableNode(row)->cells[col];
  // Bytes held by every other cell, the one being replaced left out.
  const std::size_t rest = m_textBytes - cell.size() * kCharBytes;
  // Dividing the free budget instead of multiplying the length cannot overflow. With a 4-byte
  // wchar_t and 100 bytes free, at most 25 characters fit.
  if (text.size() > (kMaxTextBytes - rest) / kCharBytes) return RV_OUT_OF_MEMORY;
  try {
    cell = text;
  } catch (const std::bad_alloc&) {
    return RV_OUT_OF_MEMORY;
  }
  // The count moves only once the assignment has succeeded.
  m_textBytes = rest + text.size() * kCharBytes;
  return RV_OK;
}

RVRESULT RVTable::GetColDefaultWidth(int col, int& width) const {
  if (RVRESULT check = CheckColumn(col); check != RV_OK) return check;
  if (static_cast<std::size_t>(col) >= m_defaultWidths.size()) return RV_OUT_OF_RANGE;
  width = m_defaultWidths[static_cast<std::size_t>(col)];
  return RV_OK;
}

RVRESULT RVTable::SetColDefaultWidth(int col, int width) {
  if (!m_writable) return RV_LOCKED;
  if (RVRESULT check = CheckColumn(col); check != RV_OK) return check;
  if (static_cast<std::size_t>(col) >= m_defaultWidths.size()) return RV_OUT_OF_RANGE;
  m_defaultWidths[static_cast<std::size_t>(col)] = width;
  m_changed = true;
  return RV_OK;
}

// Columns beyond the default widths vector keep their widths.
RVRESULT RVTable::SetColWidthToDefault() {
  if (!m_writable) return RV_LOCKED;
  for (int c = 0; c < static_cast<int>(m_defaultWidths.size()); ++c)
    DynamicTableType::SetColHeaderWidth(c, m_defaultWidths[static_cast<std::size_t>(c)]);
  m_changed = true;
  return RV_OK;
}

RVRESULT RVTable::ResetData() {
  if (!m_writable) return RV_LOCKED;
  // Columns, titles and default widths stay; rows, icon flags and the text count go.
  DynamicTableType::ResetData();
  m_iconBlocks.clear();
  m_textBytes = 0;
  return RV_OK;
}

RVRESULT RVTable::AddRow() {
  if (!m_writable) return RV_LOCKED;
  // The row cap is reported as RV_OUT_OF_MEMORY.
  if (GetNumRows() >= kMaxRows) return RV_OUT_OF_MEMORY;
  RVRESULT result = DynamicTableType::AddRow();
  if (result != RV_OK) return result;
  // A count of 1, 33, 65 and so on means the row just added opens a new 32-row block; row index 32
  // is the first of block 1.
  if (GetNumRows() % 32 == 1) {
    try {
      m_iconBlocks.push_back(0);
    } catch (const std::bad_alloc&) {
      return RV_OUT_OF_MEMORY;
    }
  }
  return RV_OK;
}

RVRESULT RVTable::SetIcon(int row, bool flag) {
  if (row < 0 || row >= GetNumRows()) return RV_OUT_OF_RANGE;
  // Row 40 lives in block 1 at bit 8.
  auto block = static_cast<std::size_t>(row / 32);
  if (block >= m_iconBlocks.size()) return RV_OUT_OF_RANGE;
  const std::uint32_t bit = std::uint32_t{1} << (row % 32);
  if (flag)
    m_iconBlocks[block] |= bit;
  else
    m_iconBlocks[block] &= ~bit;
  return RV_OK;
}

RVRESULT RVTable::GetIcon(int row, bool& flag) const {
  if (row < 0 || row >= GetNumRows()) return RV_OUT_OF_RANGE;
  auto block = static_cast<std::size_t>(row / 32);
  if (block >= m_iconBlocks.size()) return RV_OUT_OF_RANGE;
  flag = (m_iconBlocks[block] >> (row % 32)) & 1u;
  return RV_OK;
}

// An out-of-range row reads as no icon.
bool RVTable::GetIcon(int row) const {
  bool flag = false;
  return GetIcon(row, flag) == RV_OK && flag;
}

RVRESULT RVTable::Copy(RVTable* source) {
  if (!source) return RV_FAIL;
  if (source == this) return RV_OK;
  // The lock is lifted for the copy and restored after, so a locked table can still be filled from
  // a source.
  const bool wasWritable = m_writable;
  m_writable = true;
  RVRESULT result = RV_OK;
  // Name, column count and headers travel only when the source has changed since its last copy.
  // The flag is cleared on the source, so later copies carry rows alone.
  if (source->m_changed) {
    m_name = source->m_name;
    m_changed = true;
    if (GetNumCols() != source->GetNumCols())
      result = SetNumCols(source->GetNumCols());
    for (int c = 0; result == RV_OK && c < GetNumCols(); ++c) {
      std::wstring title;
      int width = 0;
      source->GetColHeaderTitle(c, title);
      DynamicTableType::SetColHeaderTitle(c, title);
      if (source->GetColHeaderWidth(c, width) == RV_OK) DynamicTableType::SetColHeaderWidth(c, width);
      if (source->GetColDefaultWidth(c, width) == RV_OK) SetColDefaultWidth(c, width);
    }
    source->m_changed = false;
  }
  ResetData();
  // Only the cells both tables have: a header that did not travel may be
  // narrower or wider than the source's rows. Cell to cell: the kept cells'
  // storage takes the text without a copy in between.
  const int cols = std::min(GetNumCols(), source->GetNumCols());
  for (int r = 0; result == RV_OK && r < source->GetNumRows(); ++r) {
    result = AddRow();
    if (result == RV_FAIL) {  // no columns here: the rows have nowhere to go
      result = RV_OK;
      break;
    }
    const std::wstring* from = source->GetRowTableNode(r)->cells.get();
    for (int c = 0; result == RV_OK && c < cols; ++c) PutData(c, r, from[c]);
  }
  // The icon flags follow the rows that arrived.
  for (std::size_t b = 0; b < m_iconBlocks.size() && b < source->m_iconBlocks.size(); ++b)
    m_iconBlocks[b] = source->m_iconBlocks[b];
  m_writable = wasWritable;
  return result;
}

namespace {
std::wstring WidthValueName(int col) { return L"width" + std::to_wstring(col); }
}  // namespace

std::vector<int> RVTable::Widths() const {
  // std::max keeps a negative column count from becoming a huge size.
  std::vector<int> widths(static_cast<std::size_t>(std::max(GetNumCols(), 0)));
  for (int c = 0; c < GetNumCols(); ++c) GetColHeaderWidth(c, widths[static_cast<std::size_t>(c)]);
  return widths;
}

// An empty snapshot means nothing is known to be stored, so a save writes.
bool RVTable::ColWidthsStored() const {
  if (m_storedWidths.empty() || m_storedWidths.size() != static_cast<std::size_t>(std::max(GetNumCols(), 0)))
    return false;
  for (int c = 0; c < GetNumCols(); ++c) {
    int width = 0;
    GetColHeaderWidth(c, width);
    if (width != m_storedWidths[static_cast<std::size_t>(c)]) return false;
  }
  return true;
}

RVRESULT RVTable::SaveColWidth(const std::wstring& path, const std::wstring& sub) {
  if (ColWidthsStored()) return RV_OK;
  const std::vector<int> widths = Widths();
  // One durable commit for the whole save (not one per column), and a crash
  // keeps either the old widths or the new ones.
  win::RegTransaction batch;
  QFRegTool reg;
  if (reg.OpenKey(path) != 0) return RV_FAIL;
  reg.DeleteFolder(sub.c_str());  // widths of columns that are gone go too
  reg.CloseKey();
  if (reg.OpenKey(path + L"\\" + sub) != 0) return RV_FAIL;
  RVRESULT result = RV_OK;
  for (int c = 0; c < GetNumCols(); ++c) {
    int width = 0;
    GetColHeaderWidth(c, width);
    if (reg.AddDword(WidthValueName(c).c_str(), static_cast<unsigned long>(width)) != 0)
      result = RV_FAIL;
  }
  reg.CloseKey();
  // A commit is tried only when the transaction started well; a failed commit fails the save.
  if (batch.Status() == win::ERROR_SUCCESS && batch.Commit() != win::ERROR_SUCCESS) result = RV_FAIL;
  // On failure the snapshot is cleared, so the next save writes again.
  m_storedWidths = result == RV_OK ? widths : std::vector<int>{};
  return result;
}

// Counts the current widths as stored, so a later save of unchanged widths writes nothing.
void RVTable::NoStoredColWidth() {
  m_changed = true;
  m_storedWidths = Widths();  // what a start without them shows again
}

RVRESULT RVTable::RetrieveColWidth(const std::wstring& path, const std::wstring& sub) {
  // Read only: making the key of widths never saved was a write for every
  // table of every server at each start.
  QFRegTool reg;
  const long opened = reg.OpenExistingKey(path + L"\\" + sub);
  // A missing key is not an error: the widths on hand are taken as the stored ones.
  if (opened == win::ERROR_FILE_NOT_FOUND) {
    NoStoredColWidth();
    return RV_OK;
  }
  if (opened != 0) return RV_FAIL;
  for (int c = 0; c < GetNumCols(); ++c) {
    int width = 0;
    // A missing or unreadable value leaves that column's width as it is.
    if (reg.GetDword(WidthValueName(c).c_str(), width) == 0)
      DynamicTableType::SetColHeaderWidth(c, width);
  }
  reg.CloseKey();
  m_changed = true;
  m_storedWidths = Widths();
  return RV_OK;
}
