// Small pieces of the panes' layouts.
#pragma once

#include <QFrame>

// The etched line under a section caption.
inline QFrame* EtchedLine() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}
