// The server-type list: a combo box whose drop-down part is made wide enough
// for its longest entry each time it gets the focus.
#pragma once

#include <QComboBox>

class CComboBoxWide : public QComboBox {
 public:
  explicit CComboBoxWide(QWidget* parent = nullptr) : QComboBox(parent) {}

  // The width the drop-down part is given: the widest entry plus a vertical
  // scroll bar, plus the width of "0".
  int ComputeDroppedWidth() const;
  // Adds the entry where a sorted list keeps it (letter case ignored).
  int AddSorted(const QString& text, const QVariant& data);

 protected:
  void focusInEvent(QFocusEvent* event) override;
};
