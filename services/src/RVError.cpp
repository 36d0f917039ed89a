#include "RVServices/RVError.h"

#include "ErrorDlg.h"
#include "RVServices/RVReportScope.h"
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
  RVError* instance = nullptr;
  bool askWindow = false;
  {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    if (!g_instance) g_instance = new RVError();
    instance = g_instance;
    std::lock_guard<std::recursive_mutex> lock(instance->m_lock);
    if (!instance->m_windowExists) {
      if (!win::HasGuiThread() || win::IsGuiThread()) {
        instance->ensureWindowOnGui();
      } else if (!instance->m_windowAsked) {
        // One request waits at a time, however many reports come.
        instance->m_windowAsked = true;
        askWindow = true;
      }
    }
  }
  // The window is made on the GUI thread; reports queued meanwhile land in
  // it. Posted with no lock held: without a GUI thread any more it runs here.
  if (askWindow) {
    win::PostToGuiThread([] {
      RVError* self = nullptr;
      {
        std::lock_guard<std::mutex> guard(g_instanceLock);
        self = g_instance;
      }
      if (!self) return;
      std::lock_guard<std::recursive_mutex> l(self->m_lock);
      self->m_windowAsked = false;
      self->ensureWindowOnGui();
    });
  }
  return instance;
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

void RVError::SetError(const wchar_t* title, const wchar_t* text) { SetError(title, text, text); }

void RVError::SetError(const wchar_t* title, const wchar_t* text, const wchar_t* cause) {
  std::wstring t = title ? title : L"";
  std::wstring x = text ? text : L"";
  std::wstring stamp = Now();
  if (RVReportScope::Collect(t, stamp, x, cause ? cause : L"")) return;
  Report(t, stamp, x);
}

std::wstring RVError::WithRepeats(const std::wstring& text, unsigned long long repeats, const std::wstring& where) {
  if (repeats == 0) return text;
  return (text.empty() ? std::wstring(L"Unknown Error") : text) + L"\r\n(" + std::to_wstring(repeats) +
         (repeats == 1 ? L" more report" : L" more reports") + L" like this" + where + L")";
}

void RVError::Report(const std::wstring& title, const std::wstring& stamp, const std::wstring& text) {
  if (win::HasGuiThread() && !win::IsGuiThread()) {
    addToBatch(title, stamp, text);
    return;
  }
  appendOnGui(title, stamp, text);
}

void RVError::addToBatch(const std::wstring& title, const std::wstring& stamp, const std::wstring& text) {
  {
    std::lock_guard<std::mutex> lock(m_batchLock);
    bool taken = false;
    for (Pending& p : m_batch) {
      if (p.title == title && p.text == text) {
        ++p.repeats;
        taken = true;
        break;
      }
    }
    const std::size_t characters = title.size() + stamp.size() + text.size();
    // The first entry is taken whatever its size: the log keeps its end.
    if (!taken && m_batch.size() < kBatchEntries &&
        (m_batch.empty() || m_batchCharacters + characters <= kLogLimit)) {
      m_batch.push_back({title, stamp, text, 0});
      m_batchCharacters += characters;
    } else if (!taken && m_leftOut++ == 0) {
      m_leftOutStamp = stamp;
    }
    if (m_flushPosted) return;
    m_flushPosted = true;
  }
  // One task waits for the GUI thread at a time, whatever the number of reports.
  win::PostToGuiThread(&RVError::FlushBatch);
}

void RVError::FlushBatch() {
  RVError* self = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    self = g_instance;
  }
  // Shut down since: its reports went with it.
  if (self) self->appendBatchOnGui();
}

void RVError::appendBatchOnGui() {
  std::vector<Pending> batch;
  {
    std::lock_guard<std::mutex> lock(m_batchLock);
    batch.swap(m_batch);
    m_batchCharacters = 0;
    if (m_leftOut > 0) {
      batch.push_back({L"Too Many Errors", m_leftOutStamp,
                       std::to_wstring(m_leftOut) +
                           (m_leftOut == 1 ? L" more report came" : L" more reports came") +
                           L" faster than they could be shown; they were left out.",
                       0});
      m_leftOut = 0;
    }
    m_flushPosted = false;
  }
  if (!batch.empty()) appendEntriesOnGui(batch);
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
  appendEntriesOnGui({{title, stamp, text, 0}});
}

void RVError::appendEntriesOnGui(const std::vector<Pending>& entries) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // A report queued from a worker reaches a window discarded since: make a new one.
  if (!m_windowExists) ensureWindowOnGui();
  std::wstring added;
  for (const Pending& p : entries)
    added += FormatEntry(added.empty() ? m_log : added, p.title, p.stamp, WithRepeats(p.text, p.repeats));
  m_log += added;
  const std::size_t untrimmed = m_log.size();
  TrimLog(m_log, kLogLimit);
  if (m_dialog) m_dialog->AppendToLog(untrimmed - m_log.size(), added);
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
