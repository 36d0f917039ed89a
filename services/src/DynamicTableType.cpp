/*
 * Keeps a table of wide-string cells as a singly linked list of row nodes, with column titles and
 * widths set up by SetNumCols. Nodes past m_numRows can remain after ResetData, and AddRow reuses
 * them before allocating new ones. GetRowTableNode remembers the last row it found, under a mutex,
 * so reading rows in order does not restart from the first node each time. Reset and DeleteRows
 * free every node and clear that remembered row.
 */
#include "RVServices/DynamicTableType.h"

#include <new>

DynamicTableType::DynamicTableType() = default;

DynamicTableType::DynamicTableType(const DynamicTableType& other) { copyFrom(other); }

DynamicTableType::~DynamicTableType() { DeleteRows(); }

DynamicTableType& DynamicTableType::operator=(const DynamicTableType& other) {
  if (this != &other) {
    DynamicTableType::Reset();
    copyFrom(other);
  }
  return *this;
}

// Expects an empty table.
void DynamicTableType::copyFrom(const DynamicTableType& other) {
  m_numCols = other.m_numCols;
  m_columnsSet = other.m_columnsSet;
  m_titles = other.m_titles;
  m_widths = other.m_widths;
  // link points at the pointer the next node goes into, first m_first and then each node's next,
  // so the head needs no special case.
  TableNode** link = &m_first;
  int row = 0;
  try {
    // Copies only the first m_numRows nodes; spare nodes kept by the other table's ResetData are
    // not copied.
    for (TableNode* src = other.m_first; src && row < other.m_numRows; src = src->next, ++row) {
      auto* node = new TableNode(m_numCols);
      *link = node;
      link = &node->next;
      m_lastUsed = node;
      for (int c = 0; c < m_numCols; ++c) node->cells[c] = src->cells[c];
    }
  } catch (...) {
    // Frees the rows built so far before rethrowing, so no node is leaked.
    DeleteRows();
    throw;
  }
  m_numRows = row;
}

void DynamicTableType::Reset() {
  m_titles.clear();
  m_widths.clear();
  m_columnsSet = false;
  DeleteRows();
  m_numCols = 0;
  m_numRows = 0;
}

void DynamicTableType::DeleteRows() {
  // Iteratively: a long list must not recurse.
  while (m_first) {
    TableNode* next = m_first->next;
    delete m_first;
    m_first = next;
  }
  m_lastUsed = nullptr;
  m_cursor = nullptr;
  m_cursorRow = -1;
  m_numRows = 0;
}

RVRESULT DynamicTableType::CheckColumn(int col) const {
  if (!m_columnsSet) return RV_FAIL;
  return ColumnInRange(col) ? RV_OK : RV_OUT_OF_RANGE;
}

int DynamicTableType::GetNumCols() const { return m_numCols; }
int DynamicTableType::GetNumRows() const { return m_numRows; }

// Always discards the current columns and rows first, so even a negative n leaves an empty table
// with no columns set.
RVRESULT DynamicTableType::SetNumCols(int n) {
  Reset();
  if (n < 0) return RV_OUT_OF_RANGE;
  try {
    m_titles.assign(static_cast<std::size_t>(n), std::wstring());
    m_widths.assign(static_cast<std::size_t>(n), kDefaultColWidth);
  } catch (const std::bad_alloc&) {
    Reset();
    return RV_OUT_OF_MEMORY;
  }
  m_numCols = n;
  m_columnsSet = true;
  return RV_OK;
}

RVRESULT DynamicTableType::GetColHeaderTitle(int col, std::wstring& title) const {
  if (RVRESULT check = CheckColumn(col); check != RV_OK) return check;
  title = m_titles[static_cast<std::size_t>(col)];
  return RV_OK;
}

RVRESULT DynamicTableType::SetColHeaderTitle(int col, const std::wstring& title) {
  if (RVRESULT check = CheckColumn(col); check != RV_OK) return check;
  m_titles[static_cast<std::size_t>(col)] = title;
  return RV_OK;
}

RVRESULT DynamicTableType::GetColHeaderWidth(int col, int& width) const {
  if (RVRESULT check = CheckColumn(col); check != RV_OK) return check;
  width = m_widths[static_cast<std::size_t>(col)];
  return RV_OK;
}

RVRESULT DynamicTableType::SetColHeaderWidth(int col, int width) {
  if (RVRESULT check = CheckColumn(col); check != RV_OK) return check;
  m_widths[static_cast<std::size_t>(col)] = width;
  return RV_OK;
}

// Empties the table but keeps its nodes for AddRow to reuse; columns, titles and widths stay.
RVRESULT DynamicTableType::ResetData() {
  int row = 0;
  for (TableNode* node = m_first; node && row < m_numRows; node = node->next, ++row)
    for (int c = 0; c < m_numCols; ++c) {
      // A kept node keeps short cells' storage for the next rows; a long
      // text's goes back, so what one reply once held is not kept for good.
      std::wstring& cell = node->cells[c];
      if (cell.capacity() > kKeptCellChars)
        std::wstring().swap(cell);
      else
        cell.clear();
    }
  m_numRows = 0;
  m_lastUsed = nullptr;
  m_cursor = nullptr;
  m_cursorRow = -1;
  return RV_OK;
}

// Reuses a kept node when one follows the last used row, else allocates one. Example: after
// ResetData with three kept nodes, the first three calls take them in order and the fourth
// allocates.
RVRESULT DynamicTableType::AddRow() {
  if (m_numCols == 0) return RV_FAIL;
  TableNode* node;
  try {
    if (!m_first) {
      node = m_first = new TableNode(m_numCols);
    } else if (m_lastUsed) {
      if (!m_lastUsed->next) m_lastUsed->next = new TableNode(m_numCols);
      node = m_lastUsed->next;
    } else {
      node = m_first;  // after ResetData the kept nodes are used again
    }
  } catch (const std::bad_alloc&) {
    return RV_OUT_OF_MEMORY;
  }
  m_lastUsed = node;
  m_cursor = node;
  // The new row becomes the remembered one, so filling it right after needs no walk.
  m_cursorRow = m_numRows;
  ++m_numRows;
  return RV_OK;
}

DynamicTableType::TableNode* DynamicTableType::GetRowTableNode(int row) const {
  // The cursor changes even in const readers, so the mutex keeps concurrent GetData calls from
  // racing on it.
  std::lock_guard<std::mutex> lock(m_cursorLock);
  if (row == m_cursorRow && m_cursor) return m_cursor;
  TableNode* node = m_first;
  int steps = row;
  // Walks on from the remembered row only when the target lies after it. Example: with row 5
  // remembered, row 8 takes 3 steps from it, while row 2 takes 2 steps from the first node.
  if (m_cursor && m_cursorRow < row) {
    node = m_cursor;
    steps = row - m_cursorRow;
  }
  for (; steps > 0 && node; --steps) node = node->next;
  m_cursor = node;
  m_cursorRow = node ? row : -1;
  return node;
}

RVRESULT DynamicTableType::GetData(int col, int row, std::wstring& text) const {
  // Every row below m_numRows has a node, so the lookup after these checks finds one.
  if (m_numCols == 0 || m_numRows == 0 || !ColumnInRange(col) || row < 0 || row >= m_numRows)
    return RV_OUT_OF_RANGE;
  text = GetRowTableNode(row)->cells[col];
  return RV_OK;
}

RVRESULT DynamicTableType::SetData(int col, int row, const std::wstring& text) {
  if (m_numCols == 0 || m_numRows == 0 || !ColumnInRange(col) || row < 0 || row >= m_numRows)
    return RV_OUT_OF_RANGE;
  GetRowTableNode(row)->cells[col] = text;
  return RV_OK;
}
