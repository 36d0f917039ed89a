/*
 * Makes the drop-down list of a combo box as wide as its longest entry each time the box takes the
 * focus, and inserts entries in letter-case-insensitive order.
 */
#include "status/CComboBoxWide.h"

#include <QAbstractItemView>
#include <QStyle>

#include <algorithm>

int CComboBoxWide::ComputeDroppedWidth() const {
  const QFontMetrics metrics(font());
  const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  int widest = 0;
  for (int i = 0; i < count(); ++i) widest = std::max(widest, metrics.horizontalAdvance(itemText(i)) + scrollBar);
  return widest + metrics.horizontalAdvance(QStringLiteral("0"));
}

int CComboBoxWide::AddSorted(const QString& text, const QVariant& data) {
  int at = 0;
  while (at < count() && QString::compare(itemText(at), text, Qt::CaseInsensitive) <= 0) ++at;
  insertItem(at, text, data);
  return at;
}

void CComboBoxWide::focusInEvent(QFocusEvent* event) {
  view()->setMinimumWidth(ComputeDroppedWidth());
  QComboBox::focusInEvent(event);
}
