// The errors window: an icon, a label, the read-only log and an OK button.
// OK hides it and empties the log, Escape discards it, closing hides it.
#pragma once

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

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QPlainTextEdit* m_log;
  std::wstring m_text;  // the log as given, with its \r\n
  std::function<void()> m_onOk, m_onCancel, m_onClose;
};
