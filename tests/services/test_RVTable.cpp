// Report tables: the plain table, the host's RVTable with its lock flag,
// icon blocks and Copy.
#include "RVServices/QFRegTool.h"
#include "RVServices/RVTable.h"
#include "support/TempRegistry.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

// Gives each cell a text of its own, such as "c2r5" for column 2, row 5.
std::wstring Cell(int col, int row) {
  return L"c" + std::to_wstring(col) + L"r" + std::to_wstring(row);
}

// A table that lets the tests see its row nodes.
class NodeTable : public RVTable {
 public:
  // Opened for changes at once, so tests can fill it.
  NodeTable() : RVTable(L"UsersTable") { SetWritable(true); }
  // Exposes a row node's address, to check that ResetData reuses it.
  const void* Node(int row) const { return GetRowTableNode(row); }
  // The cell string's capacity shows whether ResetData gave back its storage.
  std::size_t Capacity(int col, int row) const { return GetRowTableNode(row)->cells[col].capacity(); }
};

// Makes a writable table of the given size, with every cell filled by Cell.
RVTable MakeTable(const std::wstring& id, int cols, int rows) {
  RVTable t(id);
  t.SetWritable(true);
  t.SetNumCols(cols);
  for (int r = 0; r < rows; ++r) {
    t.AddRow();
    for (int c = 0; c < cols; ++c) t.SetData(c, r, Cell(c, r));
  }
  return t;
}

}  // namespace

// The virtual destructor lets a test delete an RVTable through a DynamicTableType pointer.
static_assert(std::has_virtual_destructor_v<DynamicTableType>);

// Before SetNumCols there are no column arrays, so header access and AddRow fail with RV_FAIL
// rather than RV_OUT_OF_RANGE. Afterwards each column has width 60 and an empty title.
TEST(DynamicTableType, ColumnsBeforeAndAfterSetNumCols) {
  DynamicTableType t;
  std::wstring title;
  int width = 0;
  EXPECT_EQ(RV_FAIL, t.GetColHeaderTitle(0, title));
  EXPECT_EQ(RV_FAIL, t.SetColHeaderWidth(0, 10));
  EXPECT_EQ(RV_FAIL, t.AddRow());

  ASSERT_EQ(RV_OK, t.SetNumCols(3));
  EXPECT_EQ(3, t.GetNumCols());
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(RV_OK, t.GetColHeaderWidth(c, width));
    EXPECT_EQ(60, width);
    EXPECT_EQ(RV_OK, t.GetColHeaderTitle(c, title));
    EXPECT_EQ(L"", title);
  }
  EXPECT_EQ(RV_OUT_OF_RANGE, t.GetColHeaderTitle(3, title));
  EXPECT_EQ(RV_OUT_OF_RANGE, t.GetColHeaderWidth(-1, width));
  EXPECT_EQ(RV_OUT_OF_RANGE, t.GetData(0, 0, title));  // no rows yet

  // Zero columns: the arrays exist, every column is out of range.
  ASSERT_EQ(RV_OK, t.SetNumCols(0));
  EXPECT_EQ(RV_OUT_OF_RANGE, t.GetColHeaderTitle(0, title));
  EXPECT_EQ(RV_FAIL, t.AddRow());
  // A negative count is refused, and the count of 0 stays.
  EXPECT_EQ(RV_OUT_OF_RANGE, t.SetNumCols(-1));
  EXPECT_EQ(0, t.GetNumCols());
}

TEST(DynamicTableType, SetNumColsDiscardsRows) {
  DynamicTableType t;
  t.SetNumCols(2);
  t.AddRow();
  t.SetData(1, 0, L"x");
  // Calling SetNumCols again, even with the same count, drops every row. The next row's cells
  // start empty.
  t.SetNumCols(2);
  EXPECT_EQ(0, t.GetNumRows());
  t.AddRow();
  std::wstring text = L"?";
  EXPECT_EQ(RV_OK, t.GetData(1, 0, text));
  EXPECT_EQ(L"", text);
}

// 100 rows are read forward, then backward, then at 300 rows picked by a fixed seed. Every read
// must find its own row's node and cells.
TEST(DynamicTableType, CellsReadBackInAnyOrder) {
  const int cols = 3, rows = 100;
  RVTable t = MakeTable(L"T", cols, rows);
  std::vector<int> order;
  for (int r = 0; r < rows; ++r) order.push_back(r);           // forward
  for (int r = rows - 1; r >= 0; --r) order.push_back(r);      // backward
  std::mt19937 random(7);
  for (int i = 0; i < 300; ++i) order.push_back(static_cast<int>(random() % rows));
  for (int r : order)
    for (int c = 0; c < cols; ++c) {
      std::wstring text;
      ASSERT_EQ(RV_OK, t.GetData(c, r, text));
      ASSERT_EQ(Cell(c, r), text) << "row " << r;
    }
  std::wstring text;
  EXPECT_EQ(RV_OUT_OF_RANGE, t.GetData(0, rows, text));
  EXPECT_EQ(RV_OUT_OF_RANGE, t.GetData(cols, 0, text));
  EXPECT_EQ(RV_OUT_OF_RANGE, t.SetData(0, -1, text));
}

// Readers of a published table share it (the pane, the web output, alerts).
TEST(DynamicTableType, ConcurrentReadersSeeTheirOwnCells) {
  const int cols = 2, rows = 64;
  RVTable t = MakeTable(L"T", cols, rows);
  std::vector<std::thread> readers;
  // Each thread counts its own mismatches in its own slot, so the readers share nothing but the
  // table.
  std::vector<int> wrong(4, 0);
  for (int i = 0; i < 4; ++i)
    readers.emplace_back([&, i] {
      std::mt19937 random(static_cast<unsigned>(i));
      for (int n = 0; n < 20000; ++n) {
        int r = static_cast<int>(random() % rows), c = static_cast<int>(random() % cols);
        std::wstring text;
        if (t.GetData(c, r, text) != RV_OK || text != Cell(c, r)) ++wrong[i];
      }
    });
  for (auto& th : readers) th.join();
  for (int w : wrong) EXPECT_EQ(0, w);
}

TEST(RVTable, ConstructionAndDefaults) {
  RVTable t(L"PropertiesTable");
  EXPECT_EQ(L"PropertiesTable", t.GetID());
  EXPECT_EQ(L"", t.GetName());
  // A new RVTable is neither writable nor changed, and has no default widths until SetNumCols.
  EXPECT_FALSE(t.IsWritable());
  EXPECT_FALSE(t.IsChanged());
  int width = 0;
  EXPECT_EQ(RV_FAIL, t.GetColDefaultWidth(0, width));

  t.SetWritable(true);
  ASSERT_EQ(RV_OK, t.SetNumCols(3));
  EXPECT_TRUE(t.IsChanged());
  for (int c = 0; c < 3; ++c) {
    t.GetColHeaderWidth(c, width);
    EXPECT_EQ(60, width);
    EXPECT_EQ(RV_OK, t.GetColDefaultWidth(c, width));
    // Default widths start at 50, while header widths start at 60.
    EXPECT_EQ(50, width);
  }
  EXPECT_EQ(RV_OUT_OF_RANGE, t.GetColDefaultWidth(3, width));
  EXPECT_EQ(RV_OUT_OF_RANGE, t.SetColDefaultWidth(-1, 5));
  EXPECT_EQ(RV_OK, t.SetColDefaultWidth(1, 75));
  // Copies each default into the header width, which gives 50, 75, 50.
  EXPECT_EQ(RV_OK, t.SetColWidthToDefault());
  const int expected[] = {50, 75, 50};
  for (int c = 0; c < 3; ++c) {
    t.GetColHeaderWidth(c, width);
    EXPECT_EQ(expected[c], width);
  }
}

// While not writable, every change returns RV_LOCKED. Cells, counts and the changed flag stay as
// they were.
TEST(RVTable, EveryChangeIsRefusedWhileNotWritable) {
  RVTable t = MakeTable(L"T", 2, 3);
  t.ClearChanged();
  t.SetWritable(false);
  EXPECT_EQ(RV_LOCKED, t.SetName(L"n"));
  EXPECT_EQ(RV_LOCKED, t.SetNumCols(5));
  EXPECT_EQ(RV_LOCKED, t.SetColHeaderTitle(0, L"t"));
  EXPECT_EQ(RV_LOCKED, t.SetColHeaderWidth(0, 1));
  EXPECT_EQ(RV_LOCKED, t.SetColDefaultWidth(0, 1));
  EXPECT_EQ(RV_LOCKED, t.SetColWidthToDefault());
  EXPECT_EQ(RV_LOCKED, t.ResetData());
  EXPECT_EQ(RV_LOCKED, t.AddRow());
  EXPECT_EQ(RV_LOCKED, t.SetData(0, 0, L"x"));

  EXPECT_EQ(L"", t.GetName());
  EXPECT_EQ(2, t.GetNumCols());
  EXPECT_EQ(3, t.GetNumRows());
  EXPECT_FALSE(t.IsChanged());
  std::wstring text;
  t.GetData(0, 0, text);
  EXPECT_EQ(Cell(0, 0), text);
  // The icon flags belong to the owner's buddy matching, not to the query.
  EXPECT_EQ(RV_OK, t.SetIcon(0, true));
  EXPECT_TRUE(t.GetIcon(0));
}

// Data changes (SetData, AddRow, ResetData) leave the flag clear, and each header change sets it.
// The unary + turns each capture-free lambda into a function pointer, so the list has one element
// type.
TEST(RVTable, ChangedFlagFollowsHeaderChangesOnly) {
  RVTable t = MakeTable(L"T", 2, 1);
  t.ClearChanged();
  t.SetData(0, 0, L"x");
  t.AddRow();
  t.ResetData();
  EXPECT_FALSE(t.IsChanged());
  for (auto change : {+[](RVTable& x) { x.SetName(L"Players"); },
                      +[](RVTable& x) { x.SetColHeaderTitle(0, L"Name"); },
                      +[](RVTable& x) { x.SetColHeaderWidth(1, 10); },
                      +[](RVTable& x) { x.SetColDefaultWidth(1, 10); }}) {
    t.ClearChanged();
    change(t);
    EXPECT_TRUE(t.IsChanged());
  }
}

TEST(RVTable, ResetDataReusesRowNodesWithEmptyCells) {
  NodeTable t;
  t.SetNumCols(2);
  std::vector<const void*> nodes;
  for (int r = 0; r < 5; ++r) {
    t.AddRow();
    t.SetData(0, r, Cell(0, r));
    t.SetData(1, r, Cell(1, r));
    nodes.push_back(t.Node(r));
  }
  // ResetData drops the rows but keeps their nodes.
  ASSERT_EQ(RV_OK, t.ResetData());
  EXPECT_EQ(0, t.GetNumRows());
  std::wstring text;
  EXPECT_EQ(RV_OUT_OF_RANGE, t.GetData(0, 0, text));

  for (int r = 0; r < 5; ++r) {
    ASSERT_EQ(RV_OK, t.AddRow());
    // Re-added rows take the old nodes in order, with cells emptied.
    EXPECT_EQ(nodes[static_cast<std::size_t>(r)], t.Node(r)) << "row " << r;
    for (int c = 0; c < 2; ++c) {
      EXPECT_EQ(RV_OK, t.GetData(c, r, text));
      EXPECT_EQ(L"", text);
    }
  }
  // A sixth row is new; a shorter refresh leaves the spare nodes for later.
  t.AddRow();
  EXPECT_EQ(6, t.GetNumRows());
  t.ResetData();
  t.AddRow();
  t.AddRow();
  // After the reset, row 1 still reuses the first batch's second node.
  EXPECT_EQ(nodes[1], t.Node(1));
  t.SetData(0, 1, L"again");
  t.GetData(0, 1, text);
  EXPECT_EQ(L"again", text);
}

// What a server's replies put into a table is bounded: rows past kMaxRows
// and text past kMaxTextBytes are refused, the table staying as it was, and
// ResetData makes room again (giving back a long cell's storage).
TEST(RVTable, RowsAndTextAreBounded) {
  NodeTable t;
  t.SetNumCols(2);
  // Rows up to kMaxRows succeed. The next AddRow returns RV_OUT_OF_MEMORY and the count stays the
  // same.
  for (int r = 0; r < RVTable::kMaxRows; ++r) ASSERT_EQ(RV_OK, t.AddRow()) << "row " << r;
  EXPECT_EQ(RV_OUT_OF_MEMORY, t.AddRow());
  EXPECT_EQ(RVTable::kMaxRows, t.GetNumRows());

  // The limit is in bytes, so it is divided by the size of a wide character to get characters.
  constexpr std::size_t kChars = RVTable::kMaxTextBytes / sizeof(wchar_t);
  const std::wstring half(kChars / 2, L'x');
  EXPECT_EQ(RV_OK, t.SetData(0, 0, half));
  EXPECT_EQ(RV_OK, t.SetData(1, 0, half));
  EXPECT_EQ(RVTable::kMaxTextBytes, t.GetTextBytes());
  // The two half-size cells reach the limit, so even one more character is refused and the cell
  // stays empty.
  EXPECT_EQ(RV_OUT_OF_MEMORY, t.SetData(0, 1, L"y"));
  std::wstring text;
  t.GetData(0, 1, text);
  EXPECT_EQ(L"", text);
  // A cell's new text counts instead of its old one.
  EXPECT_EQ(RV_OK, t.SetData(1, 0, L"short"));
  EXPECT_EQ(RV_OK, t.SetData(0, 1, L"y"));
  EXPECT_EQ(RV_OUT_OF_MEMORY, t.SetData(1, 1, std::wstring(kChars, L'z')));

  // The display copy takes all of it.
  RVTable display(L"UsersTable");
  display.SetWritable(true);
  display.SetNumCols(2);
  // Copy keeps every row and byte of the full source.
  ASSERT_EQ(RV_OK, display.Copy(&t));
  EXPECT_EQ(RVTable::kMaxRows, display.GetNumRows());
  EXPECT_EQ(t.GetTextBytes(), display.GetTextBytes());

  ASSERT_EQ(RV_OK, t.ResetData());
  // ResetData sets the byte count back to 0.
  EXPECT_EQ(0u, t.GetTextBytes());
  ASSERT_EQ(RV_OK, t.AddRow());
  EXPECT_EQ(RV_OK, t.SetData(1, 0, std::wstring(kChars, L'z')));
  t.SetData(0, 0, L"kept");
  const std::size_t shortCapacity = t.Capacity(0, 0);
  t.ResetData();
  ASSERT_EQ(RV_OK, t.AddRow());
  // The long cell's storage is given back down to kKeptCellChars, while the short cell keeps its
  // capacity.
  EXPECT_LE(t.Capacity(1, 0), DynamicTableType::kKeptCellChars);
  EXPECT_EQ(shortCapacity, t.Capacity(0, 0));
}

TEST(RVTable, IconFlagsComeInBlocksOf32Rows) {
  // 33 rows span two icon blocks: rows 0-31 and row 32.
  RVTable t = MakeTable(L"UsersTable", 1, 33);
  // Every third row across the block boundary.
  for (int r = 0; r < 33; ++r) ASSERT_EQ(RV_OK, t.SetIcon(r, r % 3 == 0));
  for (int r = 0; r < 33; ++r) EXPECT_EQ(r % 3 == 0, t.GetIcon(r)) << "row " << r;
  EXPECT_EQ(RV_OK, t.SetIcon(31, true));
  EXPECT_EQ(RV_OK, t.SetIcon(32, false));
  EXPECT_TRUE(t.GetIcon(31));
  EXPECT_FALSE(t.GetIcon(32));
  EXPECT_EQ(RV_OK, t.SetIcon(30, true));
  EXPECT_EQ(RV_OK, t.SetIcon(30, false));
  EXPECT_FALSE(t.GetIcon(30));

  bool flag = true;
  for (int row : {-1, 33, 64}) {
    EXPECT_EQ(RV_OUT_OF_RANGE, t.SetIcon(row, true)) << row;
    EXPECT_EQ(RV_OUT_OF_RANGE, t.GetIcon(row, flag)) << row;
    // GetIcon(row) with no out-parameter returns false for rows it cannot reach.
    EXPECT_FALSE(t.GetIcon(row)) << row;
  }

  // ResetData frees the blocks: the same rows come back without flags.
  t.ResetData();
  // With no rows, even row 0 is out of range. Rows added again carry no flags.
  EXPECT_EQ(RV_OUT_OF_RANGE, t.SetIcon(0, true));
  for (int r = 0; r < 33; ++r) t.AddRow();
  for (int r = 0; r < 33; ++r) EXPECT_FALSE(t.GetIcon(r));
}

TEST(RVTable, CopyWithoutHeaderChangeKeepsOwnHeader) {
  RVTable source = MakeTable(L"UsersTable", 2, 34);
  source.SetIcon(1, true);
  source.SetIcon(33, true);
  // With the source's changed flag clear, Copy takes rows, cells and icons but not the header.
  source.ClearChanged();

  RVTable display(L"UsersTable");
  display.SetWritable(true);
  display.SetName(L"Mine");
  display.SetNumCols(2);
  display.SetColHeaderTitle(0, L"Keep");
  display.SetColHeaderWidth(1, 123);
  display.AddRow();
  display.SetWritable(false);

  // Copy succeeds although the display is locked, and it leaves the display's writable flag false.
  ASSERT_EQ(RV_OK, display.Copy(&source));
  EXPECT_FALSE(display.IsWritable());
  EXPECT_EQ(L"Mine", display.GetName());
  std::wstring text;
  int width = 0;
  display.GetColHeaderTitle(0, text);
  EXPECT_EQ(L"Keep", text);
  display.GetColHeaderWidth(1, width);
  EXPECT_EQ(123, width);
  // All 34 source rows replace the display's single row, and icons from both blocks come along.
  ASSERT_EQ(34, display.GetNumRows());
  for (int r = 0; r < 34; ++r) {
    display.GetData(1, r, text);
    EXPECT_EQ(Cell(1, r), text);
    EXPECT_EQ(r == 1 || r == 33, display.GetIcon(r)) << r;
  }
}

// A changed source also gives its name, column count, titles and widths. The source's changed flag
// is then cleared, and the display's writable flag is set back to its value before the copy.
TEST(RVTable, CopyWithHeaderChangeCopiesHeaderAndClearsSourceFlag) {
  RVTable source = MakeTable(L"UsersTable", 3, 2);
  source.SetName(L"Players");
  source.SetColHeaderTitle(2, L"Ping");
  source.SetColHeaderWidth(2, 44);
  source.SetColDefaultWidth(2, 33);
  ASSERT_TRUE(source.IsChanged());

  RVTable display = MakeTable(L"UsersTable", 1, 5);
  display.SetWritable(true);
  ASSERT_EQ(RV_OK, display.Copy(&source));
  EXPECT_TRUE(display.IsWritable());  // restored, whatever it was
  EXPECT_FALSE(source.IsChanged());
  EXPECT_EQ(L"Players", display.GetName());
  EXPECT_EQ(3, display.GetNumCols());
  std::wstring text;
  int width = 0;
  display.GetColHeaderTitle(2, text);
  EXPECT_EQ(L"Ping", text);
  display.GetColHeaderWidth(2, width);
  EXPECT_EQ(44, width);
  display.GetColDefaultWidth(2, width);
  EXPECT_EQ(33, width);
  ASSERT_EQ(2, display.GetNumRows());
  display.GetData(2, 1, text);
  EXPECT_EQ(Cell(2, 1), text);
}

// Without a header change the two tables may disagree on the column count:
// only the cells both have are copied, never past the source's row.
TEST(RVTable, CopyBetweenDifferentColumnCounts) {
  struct Case {
    int sourceCols, displayCols;
  } cases[] = {{2, 5}, {5, 2}, {3, 0}};
  for (const Case& c : cases) {
    RVTable source = MakeTable(L"T", c.sourceCols, 3);
    source.ClearChanged();
    RVTable display(L"T");
    display.SetWritable(true);
    if (c.displayCols) display.SetNumCols(c.displayCols);
    ASSERT_EQ(RV_OK, display.Copy(&source));
    EXPECT_EQ(c.displayCols, display.GetNumCols());
    EXPECT_EQ(c.displayCols ? 3 : 0, display.GetNumRows());
    for (int r = 0; r < display.GetNumRows(); ++r)
      for (int col = 0; col < c.displayCols; ++col) {
        std::wstring text = L"?";
        display.GetData(col, r, text);
        // Columns the source lacks stay empty.
        EXPECT_EQ(col < c.sourceCols ? Cell(col, r) : L"", text);
      }
  }
}

// The copy has its own id, name, flags, cells and icons. Later changes to the source, and deleting
// it, leave the copy as it was. The copy can still grow: 40 rows plus 1 gives 41.
TEST(RVTable, CopyConstructorDuplicatesEverything) {
  auto* source = new RVTable(MakeTable(L"TeamTable", 2, 40));
  source->SetName(L"Teams");
  source->SetIcon(39, true);
  RVTable copy(*source);
  EXPECT_EQ(L"TeamTable", copy.GetID());
  EXPECT_EQ(L"Teams", copy.GetName());
  EXPECT_TRUE(copy.IsWritable());
  EXPECT_TRUE(copy.IsChanged());

  source->SetData(0, 0, L"changed");
  source->SetIcon(39, false);
  DynamicTableType* base = source;
  delete base;  // through the base: the derived parts go too

  std::wstring text;
  copy.GetData(0, 0, text);
  EXPECT_EQ(Cell(0, 0), text);
  EXPECT_TRUE(copy.GetIcon(39));
  copy.AddRow();
  EXPECT_EQ(41, copy.GetNumRows());
}

TEST(RVTable, CopyOfItselfOrNothing) {
  RVTable t = MakeTable(L"T", 2, 2);
  // Copying a table onto itself changes nothing.
  EXPECT_EQ(RV_OK, t.Copy(&t));
  EXPECT_EQ(2, t.GetNumRows());
  // A null source returns RV_FAIL.
  EXPECT_EQ(RV_FAIL, t.Copy(nullptr));
}

TEST(RVTable, ColumnWidthsThroughTheSettings) {
  TempRegistry registry;
  const std::wstring path = L"Servers\\0d5c7f52-7a8e-4c1e-9a55-3f0b2c9e8d11\\TableWidths";
  // Reads the value "width<col>" under the table's subkey. It returns 0 when found, and 2
  // (ERROR_FILE_NOT_FOUND) when missing.
  auto storedWidth = [&](const std::wstring& sub, int col, int& width) {
    QFRegTool reg;
    reg.OpenKey(path + L"\\" + sub);
    return reg.GetDword((L"width" + std::to_wstring(col)).c_str(), width);
  };
  auto widths = [](const RVTable& t) {
    std::vector<int> out;
    for (int c = 0; c < t.GetNumCols(); ++c) {
      int w = 0;
      t.GetColHeaderWidth(c, w);
      out.push_back(w);
    }
    return out;
  };

  RVTable users = MakeTable(L"UsersTable", 3, 0);
  users.SetColHeaderWidth(0, 11);
  users.SetColHeaderWidth(1, 22);
  users.SetColHeaderWidth(2, 33);
  ASSERT_EQ(RV_OK, users.SaveColWidth(path, L"UsersTable"));
  int width = 0;
  ASSERT_EQ(0, storedWidth(L"UsersTable", 2, width));
  EXPECT_EQ(33, width);

  // Read back into a display table that is not open for changes.
  RVTable display = MakeTable(L"UsersTable", 3, 0);
  display.ClearChanged();
  display.SetWritable(false);
  // Retrieving works on a locked table and sets its changed flag.
  ASSERT_EQ(RV_OK, display.RetrieveColWidth(path, L"UsersTable"));
  EXPECT_EQ((std::vector<int>{11, 22, 33}), widths(display));
  EXPECT_TRUE(display.IsChanged());

  // Saving again replaces the old values: a narrower table leaves no extras.
  RVTable narrow = MakeTable(L"UsersTable", 1, 0);
  narrow.SetColHeaderWidth(0, 5);
  // A table with one column rewrites the subkey, so width1 and width2 are gone.
  ASSERT_EQ(RV_OK, narrow.SaveColWidth(path, L"UsersTable"));
  EXPECT_EQ(0, storedWidth(L"UsersTable", 0, width));
  EXPECT_EQ(5, width);
  EXPECT_EQ(2, storedWidth(L"UsersTable", 1, width));  // ERROR_FILE_NOT_FOUND

  // Only the columns with a stored value change.
  {
    QFRegTool reg;
    ASSERT_EQ(0, reg.OpenKey(path + L"\\PropertiesTable"));
    reg.AddDword(L"width0", 70);
    reg.AddDword(L"width2", 90);
  }
  RVTable rules = MakeTable(L"PropertiesTable", 3, 0);
  ASSERT_EQ(RV_OK, rules.RetrieveColWidth(path, L"PropertiesTable"));
  // Only width0 and width2 are stored, so column 1 keeps 60.
  EXPECT_EQ((std::vector<int>{70, 60, 90}), widths(rules));
  // Nothing stored yet: nothing changes.
  RVTable teams = MakeTable(L"TeamTable", 2, 0);
  ASSERT_EQ(RV_OK, teams.RetrieveColWidth(path, L"TeamTable"));
  EXPECT_EQ((std::vector<int>{60, 60}), widths(teams));
  // ... and reading makes no key.
  QFRegTool reg;
  EXPECT_EQ(win::ERROR_FILE_NOT_FOUND, reg.OpenExistingKey(path + L"\\TeamTable"));

  // Widths as they were retrieved or last saved are not written again (a
  // quit with thousands of servers); changed ones are.
  EXPECT_EQ(RV_OK, teams.SaveColWidth(path, L"TeamTable"));
  EXPECT_EQ(win::ERROR_FILE_NOT_FOUND, reg.OpenExistingKey(path + L"\\TeamTable"));
  teams.SetColHeaderWidth(1, 75);
  // A changed width is written.
  EXPECT_EQ(RV_OK, teams.SaveColWidth(path, L"TeamTable"));
  EXPECT_EQ(0, storedWidth(L"TeamTable", 1, width));
  EXPECT_EQ(75, width);
  {
    QFRegTool writer;
    ASSERT_EQ(0, writer.OpenKey(path + L"\\TeamTable"));
    writer.AddDword(L"width1", 12);  // not what this table saved
  }
  // Column 1 is still 75, the value last saved, so it is not written again and the outside 12
  // stays.
  EXPECT_EQ(RV_OK, teams.SaveColWidth(path, L"TeamTable"));
  EXPECT_EQ(0, storedWidth(L"TeamTable", 1, width));
  EXPECT_EQ(12, width);  // unchanged here: left as it is
}
