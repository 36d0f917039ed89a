// Control 1006 of the main window: the shown pane's name in one line, in a
// font as tall as the control, cut with an ellipsis when it does not fit.
#pragma once

#include <QWidget>

class BannerLabel : public QWidget {
 public:
  explicit BannerLabel(QWidget* parent = nullptr);

  void SetText(const QString& text);
  QString Text() const { return m_text; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_text;
};
