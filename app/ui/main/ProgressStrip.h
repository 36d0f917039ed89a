// Control 1079 of the main window: a thin strip whose pattern moves while
// the selected server is being queried. The window into the 600-pixel
// pattern advances one pixel per step and wraps after 400 positions.
//
// The steps come from a timer of the GUI thread: widgets may be touched on
// that thread only, so the animation runs there instead of on a thread of
// its own. Start and Stop stand for resuming and suspending it.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

class ProgressStrip : public QWidget {
 public:
  static constexpr int kPositions = 400;
  static constexpr int kStepMs = 3;

  explicit ProgressStrip(QWidget* parent = nullptr);

  void Start();
  void Stop();
  bool IsRunning() const { return m_timer.isActive(); }
  int Position() const { return m_pos; }
  // One step of the animation (the timer's tick).
  void Step();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage m_pattern;
  QTimer m_timer;
  int m_pos = 0;
};
