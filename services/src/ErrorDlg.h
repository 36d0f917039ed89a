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

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QPlainTextEdit* m_log;
  std::function<void()> m_onOk, m_onCancel, m_onClose;
};
