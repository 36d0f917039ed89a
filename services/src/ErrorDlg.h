// The errors window: an icon, a label, the read-only log and an OK button.
// OK hides it and empties the log, Escape discards it, closing hides it.
// A report shows it without activating it: the keys the user types go on to
// the window they were typed in.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

class QPlainTextEdit;

class CErrorDlg : public QWidget {
  Q_OBJECT

 public:
  CErrorDlg(std::function<void()> onOk, std::function<void()> onCancel,
            std::function<void()> onClose);

  void SetLog(const std::wstring& log);
  // The log after `dropped` characters left its front and `entry` was
  // added: a change the size of the entry, where setting the whole log
  // (up to its limit) for each of thousands of reports took minutes.
  void AppendToLog(std::size_t dropped, const std::wstring& entry);
  // Before a report shows the window: `active` (the application's active
  // window, if any) gets the keyboard back should the window system activate
  // this one anyway, until the user's next key or click anywhere.
  void KeepKeysWith(QWidget* active);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void StopKeepingKeys();

  QPointer<QWidget> m_keysStayWith;
  QPlainTextEdit* m_log;
  std::wstring m_text;  // the log as given, with its \r\n
  std::function<void()> m_onOk, m_onCancel, m_onClose;
};
