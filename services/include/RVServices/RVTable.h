// A report table as the host keeps it around a query: an id ("UsersTable",
// "PropertiesTable", "TeamTable"), a display name, default column widths, a
// writable flag that the owner sets while the table may change, a flag that
// marks header changes, and one icon flag per row (a buddy's row).
//
// Every change returns RV_LOCKED while the table is not writable. The icon
// flags, SaveColWidth and RetrieveColWidth do not look at that flag.
//
// The rows and the cells' text are bounded (kMaxRows, kMaxTextBytes): what a
// server's replies put into a table between two ResetData calls cannot grow
// without end. A row or a text past the bound is refused with
// RV_OUT_OF_MEMORY and the table stays as it was.
//
// Tables (DynamicTableType, RVTable). The base destructor is virtual. Copies
// are deep (rows, widths and icon flags are duplicated, nothing is shared);
// RVTable has no assignment (its id is fixed at construction) and the base
// assignment is protected. The row cursor has a small lock of its own, because
// several readers (panes, web output, alerts) read one published table at the
// same time and each lookup moves the cursor. SetNumCols with a negative count
// resets the table and answers RV_OUT_OF_RANGE. SetIcon and GetIcon(row, flag)
// answer RV_OUT_OF_RANGE for a row that is not in use; GetIcon(row) gives false
// there. Copy copies only the cells both tables have (without a header change
// the two may differ in column count), skips the rows when this table has no
// columns, and is public so that the live data and the web output can both use
// it. The owner opens and closes a table with SetWritable;
// IsChanged/ClearChanged expose the header-change flag. Column widths go
// through QFRegTool (values width0, width1, ... below path + "\" + table id);
// SaveColWidth and RetrieveColWidth answer RV_FAIL when the key cannot be
// opened or a width not written, rather than reporting success. What a server's
// replies put into a table is bounded, for every plug-in in this one place: at
// most RVTable::kMaxRows (10,000) rows and RVTable::kMaxTextBytes (8 MiB) of
// cell text between two ResetData calls (one query); a row or a text past the
// bound is refused with RV_OUT_OF_MEMORY and the table stays as it was.
// ResetData keeps the row nodes and short cells' storage for the next query,
// and gives back the storage of cells longer than kKeptCellChars.
#pragma once

#include "RVServices/DynamicTableType.h"

#include <cstddef>
#include <cstdint>

class RVSERVICES_API RVTable : public DynamicTableType {
 public:
  explicit RVTable(const std::wstring& id);
  // A copy duplicates rows, widths and icon flags and carries the same id,
  // name and flags.
  RVTable(const RVTable& other);
  // The id is fixed at construction.
  RVTable& operator=(const RVTable&) = delete;
  ~RVTable() override;

  std::wstring GetID() const { return m_id; }
  const std::wstring& GetName() const { return m_name; }
  RVRESULT SetName(const std::wstring& name);

  RVRESULT SetNumCols(int n) override;
  RVRESULT SetColHeaderTitle(int col, const std::wstring& title) override;
  RVRESULT SetColHeaderWidth(int col, int width) override;
  RVRESULT ResetData() override;
  RVRESULT AddRow() override;
  RVRESULT SetData(int col, int row, const std::wstring& text) override;

  RVRESULT GetColDefaultWidth(int col, int& width) const;
  RVRESULT SetColDefaultWidth(int col, int width);
  RVRESULT SetColWidthToDefault();

  // RV_OUT_OF_RANGE for a row that is not in use.
  RVRESULT SetIcon(int row, bool flag);
  RVRESULT GetIcon(int row, bool& flag) const;
  // The row's icon flag; false for a row that is not in use.
  bool GetIcon(int row) const;

  // Makes this table a copy of the source: the header only when the source's
  // changed flag is set (then cleared), the rows and icon flags always. The
  // host publishes its working tables into the display tables with it.
  RVRESULT Copy(RVTable* source);

  // Column widths in the settings: under path + "\" + sub, one DWORD per
  // column named "width" + its index. A value that is missing leaves its
  // column as it is. RV_FAIL when the settings cannot be opened or written.
  // Saving widths that are what this table last saved or retrieved writes
  // nothing: quitting with thousands of servers rewrote every one's widths.
  RVRESULT SaveColWidth(const std::wstring& path, const std::wstring& sub);
  RVRESULT RetrieveColWidth(const std::wstring& path, const std::wstring& sub);
  // What RetrieveColWidth does when nothing is stored under path (known
  // from elsewhere): the widths stay.
  void NoStoredColWidth();
  // The widths are those last saved or retrieved: a save would write nothing.
  bool ColWidthsStored() const;

  // The owner opens the table for changes and closes it again.
  void SetWritable(bool writable) { m_writable = writable; }
  bool IsWritable() const { return m_writable; }
  // Set by every change of the name, the column count, a title or a width.
  bool IsChanged() const { return m_changed; }
  void ClearChanged() { m_changed = false; }

  static constexpr int kDefaultDefaultWidth = 50;
  static constexpr int kMaxRows = 10000;
  static constexpr std::size_t kMaxTextBytes = std::size_t{8} << 20;

  // The bytes of text in the rows in use.
  std::size_t GetTextBytes() const { return m_textBytes; }

 protected:
  void Reset() override;

 private:
  // SetData without the writable check, counting the text against the bound.
  RVRESULT PutData(int col, int row, const std::wstring& text);

  // The widths as they are now, and as they were when last saved or
  // retrieved (empty: not known).
  std::vector<int> Widths() const;
  std::vector<int> m_storedWidths;

  std::vector<int> m_defaultWidths;
  bool m_writable = false;
  // Bit r % 32 of block r / 32 is the icon flag of row r.
  std::vector<std::uint32_t> m_iconBlocks;
  bool m_changed = false;
  std::size_t m_textBytes = 0;
  std::wstring m_name;
  const std::wstring m_id;
};
