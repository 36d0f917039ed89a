// A table of wide-text cells with titled, sized columns. Rows live in a
// singly linked list of nodes that ResetData keeps for reuse, so a refresh
// that yields as many rows as the last one allocates nothing; a cursor on the
// last node looked up makes walking the rows in order one step per access.
// Only short cells keep their storage through ResetData.
// Indexes are 0-based; GetData and SetData take the column first.
#pragma once

#include "RVServices/RVExport.h"
#include "RVServices/RVResult.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class RVSERVICES_API DynamicTableType {
 public:
  DynamicTableType();
  // A copy owns its own rows: nothing is shared with the source.
  DynamicTableType(const DynamicTableType& other);
  virtual ~DynamicTableType();

  virtual void Reset();
  virtual int GetNumCols() const;
  virtual RVRESULT SetNumCols(int n);
  virtual RVRESULT GetColHeaderTitle(int col, std::wstring& title) const;
  virtual RVRESULT SetColHeaderTitle(int col, const std::wstring& title);
  virtual RVRESULT GetColHeaderWidth(int col, int& width) const;
  virtual RVRESULT SetColHeaderWidth(int col, int width);
  virtual int GetNumRows() const;
  virtual RVRESULT ResetData();
  virtual RVRESULT AddRow();
  virtual RVRESULT GetData(int col, int row, std::wstring& text) const;
  virtual RVRESULT SetData(int col, int row, const std::wstring& text);

  static constexpr int kDefaultColWidth = 60;
  // The storage a cell keeps through ResetData.
  static constexpr std::size_t kKeptCellChars = 64;

 protected:
  struct TableNode {
    explicit TableNode(int cols) : cells(new std::wstring[static_cast<std::size_t>(cols)]) {}
    std::unique_ptr<std::wstring[]> cells;
    TableNode* next = nullptr;
  };

  // Assignment replaces the contents with a copy of the other's; protected so
  // that a derived table never has only its base part overwritten.
  DynamicTableType& operator=(const DynamicTableType& other);

  // The node of a row in use (checked by the caller); moves the cursor there.
  // Readers of a published table share it, so the cursor has a lock of its own.
  TableNode* GetRowTableNode(int row) const;
  void DeleteRows();
  bool HasColumns() const { return m_columnsSet; }
  // RV_FAIL before the first SetNumCols, RV_OUT_OF_RANGE for a bad column.
  RVRESULT CheckColumn(int col) const;
  bool ColumnInRange(int col) const { return col >= 0 && col < m_numCols; }

 private:
  void copyFrom(const DynamicTableType& other);

  int m_numCols = 0;
  int m_numRows = 0;
  // Titles and widths exist from the first SetNumCols on (also with 0 columns).
  bool m_columnsSet = false;
  std::vector<std::wstring> m_titles;
  std::vector<int> m_widths;
  TableNode* m_first = nullptr;
  TableNode* m_lastUsed = nullptr;
  mutable std::mutex m_cursorLock;
  mutable TableNode* m_cursor = nullptr;
  mutable int m_cursorRow = -1;
};
