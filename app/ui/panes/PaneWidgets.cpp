/*
 * Builds a sunken horizontal divider and reads program strings by id through win::LoadString with
 * a null module.
 */
#include "panes/PaneWidgets.h"

#include "win/resource.h"

#include <QFrame>

QFrame* EtchedLine() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

std::wstring ProgramString(unsigned id) {
  std::wstring text;
  win::LoadString(nullptr, id, text);
  return text;
}
