// The About pane: the program's picture with its version over it. Shown in
// the pane area whenever nothing is selected.
#pragma once

#include "panes/RVHostPane.h"

#include <QPixmap>

class QLabel;

class CAboutDlg final : public RVHostPane {
 public:
  static constexpr int kTemplateId = 120;
  static constexpr int kVersion = 1098;
  // The picture's own size; a pane of exactly kPaneWidth x kPaneHeight shows
  // it unscaled.
  static constexpr int kPictureWidth = 287;
  static constexpr int kPictureHeight = 210;
  static constexpr int kPaneWidth = 300;
  static constexpr int kPaneHeight = 218;

  explicit CAboutDlg(IMainWindow* main);
  ~CAboutDlg() override;

  // Where the picture goes in a pane of that size.
  static QRect PictureRect(const QSize& pane);
  const QPixmap& Picture() const { return m_picture; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The build's own artwork, drawn once.
  static QPixmap DrawPicture();

  QPixmap m_picture;
  QLabel* m_version = nullptr;
};
