#include "RVServices/RVError.h"

#include "ErrorDlg.h"
#include "win/qt/bridge.h"
#include "win/window.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <boost/format.hpp>

namespace {
std::mutex g_instanceLock;
RVError* g_instance = nullptr;

std::wstring Now() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return RVError::FormatStamp(local);
}
}  // namespace

RVError::RVError() = default;

RVError::~RVError() {
  // The window goes with the instance; its HWND-less widget needs no unbind.
  delete m_dialog;
  m_dialog = nullptr;
}

RVError& RVError::operator=(const RVError& other) {
  if (this != &other) {
    m_parent = other.m_parent;
    m_dialog = other.m_dialog;
    m_errorPending = other.m_errorPending;
  }
  return *this;
}

RVError* RVError::GetInstance() {
  std::lock_guard<std::mutex> guard(g_instanceLock);
  if (!g_instance) g_instance = new RVError();
  {
    std::lock_guard<std::recursive_mutex> lock(g_instance->m_lock);
    if (!g_instance->m_windowExists) {
      if (!win::HasGuiThread() || win::IsGuiThread()) {
        g_instance->ensureWindowOnGui();
      } else {
        // The window is made on the GUI thread; reports queued meanwhile land in it.
        RVError* self = g_instance;
        win::PostToGuiThread([self] {
          std::lock_guard<std::recursive_mutex> l(self->m_lock);
          self->ensureWindowOnGui();
        });
      }
    }
  }
  return g_instance;
}

void RVError::Shutdown() {
  std::lock_guard<std::mutex> guard(g_instanceLock);
  delete g_instance;
  g_instance = nullptr;
}

std::wstring RVError::FormatStamp(const std::tm& t) {
  return (boost::wformat(L"(%d/%d/%d %d:%02d:%02d)") % (t.tm_mon + 1) % t.tm_mday %
          (t.tm_year + 1900) % t.tm_hour % t.tm_min % t.tm_sec)
      .str();
}

std::wstring RVError::FormatEntry(const std::wstring& previousLog, const std::wstring& title,
                                  const std::wstring& stamp, const std::wstring& text) {
  std::wstring entry;
  if (!previousLog.empty()) entry += L"\r\n\r\n";
  entry += title;
  entry += stamp;
  entry += L":\r\n";
  entry += text.empty() ? std::wstring(L"Unknown Error") : text;
  return entry;
}

void RVError::TrimLog(std::wstring& log, std::size_t limit) {
  if (log.size() <= limit) return;
  const std::wstring separator = L"\r\n\r\n";
  // What follows a separator that starts here or later fits.
  const std::size_t excess = log.size() - limit;
  const std::size_t next = log.find(separator, excess > separator.size() ? excess - separator.size() : 0);
  if (next == std::wstring::npos)
    log.erase(0, log.size() - limit);
  else
    log.erase(0, next + separator.size());
}

void RVError::SetError(const wchar_t* title, const wchar_t* text) {
  std::wstring t = title ? title : L"";
  std::wstring x = text ? text : L"";
  std::wstring stamp = Now();
  if (win::HasGuiThread() && !win::IsGuiThread()) {
    win::PostToGuiThread([this, t, stamp, x] { appendOnGui(t, stamp, x); });
    return;
  }
  appendOnGui(t, stamp, x);
}

void RVError::SetParent(win::HWND parent) {
  auto apply = [this, parent] {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_parent = parent;
    if (m_errorPending && m_windowExists) {
      showOnGui(true);
      m_errorPending = false;
    }
  };
  if (win::HasGuiThread() && !win::IsGuiThread())
    win::PostToGuiThread(apply);
  else
    apply();
}

std::wstring RVError::GetLog() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_log;
}

bool RVError::IsShown() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_shown;
}

bool RVError::canUseWidgets() const {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  return app && QThread::currentThread() == app->thread();
}

void RVError::ensureWindowOnGui() {
  if (m_windowExists) return;
  m_windowExists = true;
  m_shown = false;
  m_log.clear();
  if (canUseWidgets()) {
    m_dialog = new CErrorDlg([this] { onOk(); }, [this] { onCancel(); }, [this] { onClose(); });
    m_dialog->SetLog(m_log);
  }
}

void RVError::appendOnGui(const std::wstring& title, const std::wstring& stamp,
                          const std::wstring& text) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // A report queued from a worker reaches a window discarded since: make a new one.
  if (!m_windowExists) ensureWindowOnGui();
  const std::wstring entry = FormatEntry(m_log, title, stamp, text);
  m_log += entry;
  const std::size_t untrimmed = m_log.size();
  TrimLog(m_log, kLogLimit);
  if (m_dialog) m_dialog->AppendToLog(untrimmed - m_log.size(), entry);
  if (m_parent)
    showOnGui(!m_shown);
  else
    m_errorPending = true;
}

void RVError::showOnGui(bool placeBehindParent) {
  m_shown = true;
  if (!m_dialog) return;
  auto centre = [this] {
    QWidget* parent = win::qt::WidgetFromWindow(m_parent);
    QRect area = parent ? parent->frameGeometry()
                        : (m_dialog->screen() ? m_dialog->screen()->availableGeometry() : QRect());
    if (area.isValid()) {
      QRect frame = m_dialog->frameGeometry();
      frame.moveCenter(area.center());
      m_dialog->move(frame.topLeft());
    }
  };
  if (placeBehindParent) centre();
  // Kept above the main window, so that a window activated after the report
  // (the main window once a message box about the same failure closes) does
  // not cover it. Not while the main window is hidden or minimised: a
  // transient would go with it.
  QWidget* parent = win::qt::WidgetFromWindow(m_parent);
  const bool above = parent && parent->isVisible() && !parent->isMinimized();
  if (above && !parent->window()->windowHandle()) parent->window()->winId();
  if (!m_dialog->windowHandle()) m_dialog->winId();
  if (QWindow* own = m_dialog->windowHandle())
    own->setTransientParent(above ? parent->window()->windowHandle() : nullptr);
  m_dialog->KeepKeysWith(QApplication::activeWindow());
  m_dialog->show();
  // The frame's size is known only once the window is shown: centre again.
  if (placeBehindParent) centre();
  // In front and flagged, never activated: the keys typed meanwhile stay
  // with the window they were typed in. A click or the window list reaches it.
  m_dialog->raise();
  if (!m_dialog->isActiveWindow()) QApplication::alert(m_dialog);
}

void RVError::onOk() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_log.clear();
  m_shown = false;
  if (m_dialog) {
    m_dialog->SetLog(m_log);
    m_dialog->hide();
  }
}

void RVError::onCancel() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_log.clear();
  m_shown = false;
  m_windowExists = false;
  m_errorPending = false;
  if (m_dialog) {
    m_dialog->hide();
    m_dialog->deleteLater();
    m_dialog = nullptr;
  }
}

void RVError::onClose() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_shown = false;
  if (m_dialog) m_dialog->hide();
}
