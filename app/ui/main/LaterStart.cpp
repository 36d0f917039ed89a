#include "main/LaterStart.h"

#include "win/instance.h"
#include "win/text.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace LaterStart {
namespace {

// How often the box looks at the first: its answer, its lock, its note.
constexpr std::chrono::milliseconds kLook{250};

void Say(const std::wstring& text) {
  const std::string line = "Ravensight: " + win::WideToUtf8(text) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

std::wstring Process(long pid) { return pid ? L" (process " + std::to_wstring(pid) + L")" : std::wstring(); }

// The start made only to show why the restarts ended was given that in its
// environment as it was started (its own copy changes after, /proc's not).
bool ShowsWhyItsStartEnded(long pid) {
  std::ifstream environ("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  const std::string entries((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
  const std::string name = "RAVENSIGHT_ENDED_NOTE=";
  return entries.rfind(name, 0) == 0 || entries.find('\0' + name) != std::string::npos;
}

// Stopped from outside (Ctrl-Z, SIGSTOP, a debugger): the state after the
// command's name in /proc/<pid>/stat. Neither busy nor held by a plugin.
bool Stopped(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t end = line.rfind(')');
  return pid > 0 && end != std::string::npos && end + 2 < line.size() &&
         (line[end + 2] == 'T' || line[end + 2] == 't');
}

// What the user is told of a first instance that gave the instance up.
std::wstring GaveUp(long pid) {
  const bool alive = pid > 0 && kill(static_cast<pid_t>(pid), 0) == 0;
  std::wstring what = L"ended";
  if (alive && ShowsWhyItsStartEnded(pid)) what = L"gave its start up: it only shows why, in a window of its own";
  else if (alive) what = L"is ending";
  return L"The Ravensight started before" + Process(pid) + L" " + what + L". This start goes on in its place.";
}

class Waiting {
 public:
  Waiting(win::SingleInstance& instance, const std::function<bool()>& terminated)
      : m_instance(instance), m_terminated(terminated), m_since(std::chrono::steady_clock::now()) {}

  Outcome Run(std::wstring* told) {
    Look();
    if (m_ended) return Finish(told);
    m_box.setWindowTitle(QStringLiteral("Ravensight"));
    m_box.setTextFormat(Qt::PlainText);
    m_box.setIcon(QMessageBox::Warning);
    m_box.setStandardButtons(QMessageBox::Ok);
    m_box.setWindowFlag(Qt::WindowStaysOnTopHint);
    m_box.setText(QString::fromStdWString(m_shown));
    QEventLoop loop;
    QObject::connect(&m_box, &QMessageBox::finished, &loop, [this, &loop] {
      if (!m_ended) End(Outcome::kClosed);
      loop.quit();
    });
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [this, &loop] {
      Look();
      if (!m_ended) return;
      m_box.hide();
      loop.quit();
    });
    look.start(kLook);
    m_box.show();
    loop.exec();
    return Finish(told);
  }

 private:
  void End(Outcome outcome) {
    m_ended = true;
    m_outcome = outcome;
  }

  Outcome Finish(std::wstring* told) {
    if (m_outcome == Outcome::kInItsPlace) {
      const std::wstring text = GaveUp(m_first);
      Say(text);
      if (told) *told = text;
    }
    return m_outcome;
  }

  // One look at the first instance; never waits.
  void Look() {
    if (m_terminated()) return End(Outcome::kClosed);
    if (m_instance.FirstProcess()) m_first = m_instance.FirstProcess();
    // Its answer, late: it took the request.
    if (m_instance.PendingAnswer() >= 0 && m_instance.LateAnswer()) return End(Outcome::kAnswered);
    // The lock given up: the first ended, or only shows why its start did.
    if (m_instance.Claim() != win::InstanceClaim::Running) return End(Outcome::kInItsPlace);
    const auto now = std::chrono::steady_clock::now();
    // The connection closed unanswered: the first starts itself again (its
    // socket kept); the new start is told.
    if (m_instance.PendingAnswer() < 0) {
      if (m_instance.SignalFirst(std::chrono::milliseconds(0))) return End(Outcome::kAnswered);
      if (m_instance.PendingAnswer() >= 0) m_since = now;
    }
    const std::string note = m_instance.FirstStatus();
    if (note != m_note) m_since = now;
    m_note = note;
    const std::wstring running = L"Ravensight is already running" + Process(m_first);
    std::wstring text;
    if (Stopped(m_first)) {
      // Its note stands still while it is stopped: no advice to end it.
      m_since = now;
      text = running + L", but it is stopped (by Ctrl-Z, a debugger or a signal) and cannot answer. Let it go on "
                       L"(fg where it was started, or kill -CONT " + std::to_wstring(m_first) +
             L"): it then answers, and this start ends.";
    } else if (note.empty()) {
      text = running + L", but it does not answer: it may be busy, or held by a plugin. If it stays so, end that "
                       L"process and start Ravensight again.";
    } else {
      text = running + win::Utf8ToWide(note);
      if (now - m_since >= kStillBound)
        text += L" It has said nothing new for " + std::to_wstring(kStillBound.count()) +
                L" s: if it stays so, end that process and start Ravensight again.";
    }
    if (text == m_shown) return;
    m_shown = text;
    Say(text);
    m_box.setText(QString::fromStdWString(text));
  }

  win::SingleInstance& m_instance;
  const std::function<bool()>& m_terminated;
  QMessageBox m_box;
  std::string m_note;
  std::wstring m_shown;
  long m_first = 0;
  std::chrono::steady_clock::time_point m_since;
  bool m_ended = false;
  Outcome m_outcome = Outcome::kClosed;
};

}  // namespace

Outcome Run(win::SingleInstance& instance, const std::function<bool()>& terminated, std::wstring* told) {
  if (instance.SignalFirst(kAnswerWait)) return Outcome::kAnswered;
  return Waiting(instance, terminated).Run(told);
}

std::string StartingNote() {
  return " and is starting: its window comes once its plugins and saved servers are loaded.";
}

}  // namespace LaterStart
