// A list of named values edited in place: category rows (a caption over
// the rows below it) and item rows of four kinds, each with its editor in
// the value column: plain text, masked text (a password), a file name with
// a browse button, and a check box. Rows are flat and addressed by index;
// every row carries an int of the owner's (0 for categories).
//
// The owner hears of selection changes, of values the user changed and of
// presses of a browse button through callbacks with the row (-1: none).
// Values set by code raise nothing.
#pragma once

#include <QString>
#include <QTreeWidget>
#include <QVariant>

#include <functional>

class QLineEdit;
class QToolButton;

class CPropertyListCtrl final : public QTreeWidget {
 public:
  enum class Kind { Category, Edit, MaskedEdit, FileName, Check };
  using RowCallback = std::function<void(int row)>;

  explicit CPropertyListCtrl(QWidget* parent = nullptr);

  // Removes every row.
  void ResetContent();
  // Adds a row at the end and returns its index. An item's value is text
  // (QString) for the text kinds and bool for Check.
  int AddCategory(const QString& name);
  int AddItem(Kind kind, const QString& name, const QVariant& value);

  int GetRowCount() const { return topLevelItemCount(); }
  Kind GetKind(int row) const;
  QString GetName(int row) const;
  int GetItemData(int row) const;
  void SetItemData(int row, int data);
  // Invalid for a category or a row that does not exist.
  QVariant GetItemValue(int row) const;
  void SetItemValue(int row, const QVariant& value);

  int GetCurSel() const;
  void SetCurSel(int row);

  // The editor of a row (a QLineEdit, QCheckBox, or for a file name the
  // QLineEdit inside its editor), and a file name's browse button.
  QWidget* Editor(int row) const;
  QToolButton* BrowseButton(int row) const;

  RowCallback onSelectionChanged;
  RowCallback onItemChanged;
  RowCallback onBrowse;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTreeWidgetItem* Row(int row) const;
  int RowOfEditor(const QObject* editor) const;
  void Changed(const QObject* editor);
  void Raise(const RowCallback& callback, int row) const;
  QLineEdit* MakeLineEdit(bool masked);
};
