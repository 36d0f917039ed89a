/*
 * Keeps the GUI quiet while long work runs on its thread. Each scope installs an application-wide
 * event filter that drops user input, except on quit-path widgets and tray icons, and holds back
 * queue-wake events, reposting the latest one on destruction. Breathe, called from the work, lets
 * events through at most every 50 ms and then dispatches waiting messages for windows registered
 * with AnswerDuringWork.
 */
#include "panes/BusyGuiScope.h"

#include "win/qt/bridge.h"
#include "win/window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

constexpr auto kBreath = std::chrono::milliseconds(50);
constexpr const char* kQuitPath = "rvQuitPath";

struct Answered {
  win::HWND hwnd;
  win::UINT first, last;
};

// Counts live scopes, so nested scopes keep Active true until the last one ends.
int g_active = 0;
std::vector<Answered> g_answered;

bool IsQuitPath(const QWidget* widget) {
  for (; widget; widget = widget->parentWidget()) {
    if (widget->property(kQuitPath).toBool()) return true;
    if (win::qt::IsTrayIcon(widget)) return true;
  }
  return false;
}

}  // namespace

BusyGuiScope::BusyGuiScope() : m_last(std::chrono::steady_clock::now()) {
  ++g_active;
  QCoreApplication::instance()->installEventFilter(this);
}

BusyGuiScope::~BusyGuiScope() {
  QCoreApplication::instance()->removeEventFilter(this);
  --g_active;
  // The queue's messages in their order, from the program's loop, once the
  // work has left the stack.
  if (m_heldWake) QCoreApplication::postEvent(m_heldWake, new QEvent(static_cast<QEvent::Type>(m_wakeType)));
}

bool BusyGuiScope::Active() { return g_active > 0; }

void BusyGuiScope::MarkQuitPath(QWidget* widget) {
  if (widget) widget->setProperty(kQuitPath, true);
}

void BusyGuiScope::AnswerDuringWork(win::HWND hwnd, win::UINT first, win::UINT last) {
  g_answered.push_back({hwnd, first, last});
}

void BusyGuiScope::Forget(win::HWND hwnd) {
  std::erase_if(g_answered, [hwnd](const Answered& a) { return a.hwnd == hwnd; });
}

void BusyGuiScope::Breathe() {
  const auto now = std::chrono::steady_clock::now();
  // A call 20 ms after the last breath returns at once. m_last is taken after dispatching, so the
  // next 50 ms gap starts then.
  if (now - m_last < kBreath) return;
  QCoreApplication::processEvents();
  // What arrived meanwhile, taken from the waiting queue past the others.
  for (std::size_t i = 0; i < g_answered.size(); ++i) {
    // The entry is copied and the size is re-read on each pass, because a dispatched message may
    // add or forget entries.
    const Answered wanted = g_answered[i];
    win::MSG msg;
    while (win::PeekMessage(&msg, wanted.hwnd, wanted.first, wanted.last)) win::DispatchMessage(&msg);
  }
  m_last = std::chrono::steady_clock::now();
}

bool BusyGuiScope::eventFilter(QObject* watched, QEvent* event) {
  if (win::qt::IsQueueWake(event)) {
    m_heldWake = watched;
    m_wakeType = event->type();
    return true;
  }
  if (!win::qt::IsUserInput(event)) return false;
  // A window hands its input on to its widgets, judged there.
  if (!watched->isWidgetType()) return false;
  return !IsQuitPath(static_cast<QWidget*>(watched));
}
