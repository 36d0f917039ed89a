/*
 * Turns a two-column tree into a flat property list: each top-level item is a row, column 0 holds
 * its name plus its kind and the owner's int under two item-data roles, and column 1 holds the
 * editor widget AddItem builds. User edits, browse clicks and editor focus are mapped back to a
 * row by searching the column-1 widgets; that row is selected and then the matching callback is
 * raised. Rows are added and cleared with signals blocked, and the editors connect only signals
 * that user actions emit, so values set by code reach no callback.
 */
#include "join/CPropertyListCtrl.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QToolButton>

namespace {

// Both roles are stored on column 0 of each item; category rows store 0 as their data.
constexpr int kKindRole = Qt::UserRole;
constexpr int kDataRole = Qt::UserRole + 1;

}  // namespace

CPropertyListCtrl::CPropertyListCtrl(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(2);
  header()->hide();
  header()->setStretchLastSection(true);
  setRootIsDecorated(false);
  setIndentation(0);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAllColumnsShowFocus(true);
  setColumnWidth(0, 110);
  // Selection changes from the view reach onSelectionChanged as a row index, or -1 when no item is
  // current.
  connect(this, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current) { Raise(onSelectionChanged, current ? indexOfTopLevelItem(current) : -1); });
}

void CPropertyListCtrl::Raise(const RowCallback& callback, int row) const {
  if (callback) callback(row);
}

QTreeWidgetItem* CPropertyListCtrl::Row(int row) const {
  return row >= 0 && row < topLevelItemCount() ? topLevelItem(row) : nullptr;
}

void CPropertyListCtrl::ResetContent() {
  // Blocked so that emptying the list raises no selection callback with -1.
  const QSignalBlocker quiet(this);
  clear();
}

int CPropertyListCtrl::AddCategory(const QString& name) {
  auto* item = new QTreeWidgetItem(QStringList{name});
  item->setData(0, kKindRole, static_cast<int>(Kind::Category));
  item->setData(0, kDataRole, 0);
  QFont bold = item->font(0);
  bold.setBold(true);
  item->setFont(0, bold);
  item->setBackground(0, palette().brush(QPalette::Button));
  item->setFlags(Qt::ItemIsEnabled);  // a caption: not selectable
  const QSignalBlocker quiet(this);
  addTopLevelItem(item);
  // The span is set through the tree the item belongs to, so this call has to follow
  // addTopLevelItem.
  item->setFirstColumnSpanned(true);
  return indexOfTopLevelItem(item);
}

QLineEdit* CPropertyListCtrl::MakeLineEdit(bool masked) {
  auto* edit = new QLineEdit;
  edit->setFrame(false);
  if (masked) edit->setEchoMode(QLineEdit::Password);
  edit->installEventFilter(this);
  // textEdited: the user's typing only, never a value set by code.
  connect(edit, &QLineEdit::textEdited, this, [this, edit] { Changed(edit); });
  return edit;
}

int CPropertyListCtrl::AddItem(Kind kind, const QString& name, const QVariant& value) {
  auto* item = new QTreeWidgetItem(QStringList{name});
  item->setData(0, kKindRole, static_cast<int>(kind));
  item->setData(0, kDataRole, 0);
  QWidget* editor = nullptr;
  switch (kind) {
    case Kind::Edit:
    case Kind::MaskedEdit: {
      QLineEdit* edit = MakeLineEdit(kind == Kind::MaskedEdit);
      edit->setText(value.toString());
      editor = edit;
      break;
    }
    case Kind::FileName: {
      auto* box = new QWidget;
      auto* layout = new QHBoxLayout(box);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->setSpacing(0);
      QLineEdit* edit = MakeLineEdit(false);
      edit->setText(value.toString());
      auto* browse = new QToolButton;
      browse->setObjectName("browse");
      browse->setText("...");
      browse->setFocusPolicy(Qt::NoFocus);
      layout->addWidget(edit, 1);
      layout->addWidget(browse);
      // The row is found from the cell when the button is clicked, and it is selected before
      // onBrowse runs, so the owner sees it as the current row.
      connect(browse, &QToolButton::clicked, this, [this, box] {
        const int row = RowOfEditor(box);
        SetCurSel(row);
        Raise(onBrowse, row);
      });
      editor = box;
      break;
    }
    case Kind::Check: {
      auto* check = new QCheckBox;
      check->setChecked(value.toBool());
      check->installEventFilter(this);
      connect(check, &QCheckBox::clicked, this, [this, check] { Changed(check); });
      editor = check;
      break;
    }
    case Kind::Category:
      // A Category passed here gets its caption row from AddCategory, and the item built above is
      // not used.
      delete item;
      return AddCategory(name);
  }
  const QSignalBlocker quiet(this);
  addTopLevelItem(item);
  // The editor goes into column 1 only after the item is in the tree, because setItemWidget finds
  // the cell through the item's place in this view.
  setItemWidget(item, 1, editor);
  return indexOfTopLevelItem(item);
}

void CPropertyListCtrl::Changed(const QObject* editor) {
  // The row worked in is the selected one, also when focus never moved.
  const int row = RowOfEditor(editor);
  SetCurSel(row);
  Raise(onItemChanged, row);
}

// A linear search over the column-1 widgets: a match is either the cell itself or a widget inside
// it. A FileName row's line edit, whose cell is the box around it, therefore maps to that row. A
// non-widget casts to null and matches nothing, and no match gives -1.
int CPropertyListCtrl::RowOfEditor(const QObject* editor) const {
  for (int row = 0; row < topLevelItemCount(); ++row) {
    QWidget* cell = itemWidget(topLevelItem(row), 1);
    if (cell && (cell == editor || cell->isAncestorOf(qobject_cast<const QWidget*>(editor)))) return row;
  }
  return -1;
}

CPropertyListCtrl::Kind CPropertyListCtrl::GetKind(int row) const {
  QTreeWidgetItem* item = Row(row);
  // A row that does not exist reports Category, so callers treat it like a caption that has no
  // value.
  return item ? static_cast<Kind>(item->data(0, kKindRole).toInt()) : Kind::Category;
}

QString CPropertyListCtrl::GetName(int row) const {
  QTreeWidgetItem* item = Row(row);
  return item ? item->text(0) : QString();
}

int CPropertyListCtrl::GetItemData(int row) const {
  QTreeWidgetItem* item = Row(row);
  return item ? item->data(0, kDataRole).toInt() : 0;
}

void CPropertyListCtrl::SetItemData(int row, int data) {
  if (QTreeWidgetItem* item = Row(row)) item->setData(0, kDataRole, data);
}

QWidget* CPropertyListCtrl::Editor(int row) const {
  QTreeWidgetItem* item = Row(row);
  QWidget* cell = item ? itemWidget(item, 1) : nullptr;
  // For a FileName row the inner line edit stands for the row, so value reads and writes see its
  // text and not the box around it.
  if (cell && GetKind(row) == Kind::FileName) return cell->findChild<QLineEdit*>();
  return cell;
}

QToolButton* CPropertyListCtrl::BrowseButton(int row) const {
  QTreeWidgetItem* item = Row(row);
  QWidget* cell = item && GetKind(row) == Kind::FileName ? itemWidget(item, 1) : nullptr;
  return cell ? cell->findChild<QToolButton*>("browse") : nullptr;
}

QVariant CPropertyListCtrl::GetItemValue(int row) const {
  QWidget* editor = Editor(row);
  if (auto* check = qobject_cast<QCheckBox*>(editor)) return check->isChecked();
  if (auto* edit = qobject_cast<QLineEdit*>(editor)) return edit->text();
  return {};
}

void CPropertyListCtrl::SetItemValue(int row, const QVariant& value) {
  QWidget* editor = Editor(row);
  // setChecked and setText emit neither clicked nor textEdited, so a value set here raises no
  // onItemChanged.
  if (auto* check = qobject_cast<QCheckBox*>(editor)) check->setChecked(value.toBool());
  else if (auto* edit = qobject_cast<QLineEdit*>(editor)) edit->setText(value.toString());
}

int CPropertyListCtrl::GetCurSel() const {
  QTreeWidgetItem* item = currentItem();
  return item ? indexOfTopLevelItem(item) : -1;
}

void CPropertyListCtrl::SetCurSel(int row) {
  QTreeWidgetItem* item = Row(row);
  // Ignores rows out of range and the row that is already current, so no duplicate selection
  // callback is raised.
  if (item && item != currentItem()) setCurrentItem(item);
}

bool CPropertyListCtrl::eventFilter(QObject* watched, QEvent* event) {
  // Working in a row's editor selects the row, so its description shows.
  if (event->type() == QEvent::FocusIn) SetCurSel(RowOfEditor(watched));
  return QTreeWidget::eventFilter(watched, event);
}
