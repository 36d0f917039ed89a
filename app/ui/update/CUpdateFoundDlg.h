// The modeless question shown when the background check finds a newer
// version. "Yes" asks the main window to open the version's download page;
// either button, and closing the
// window, switch the background check off when "Stop Checking for Updates"
// is ticked. Its window destroys itself and then tells the main window,
// which deletes the object.
#pragma once

#include "win/types.h"

#include <QWidget>

#include <memory>

class QCheckBox;
namespace win::qt {
class WidgetWindow;
}
using WidgetWindow = win::qt::WidgetWindow;

class CUpdateFoundDlg : public QWidget {
 public:
  static constexpr int kStopCheckingId = 1158;

  CUpdateFoundDlg();
  ~CUpdateFoundDlg() override;
  CUpdateFoundDlg(const CUpdateFoundDlg&) = delete;
  CUpdateFoundDlg& operator=(const CUpdateFoundDlg&) = delete;

  // Makes the window, owned by the main window (told when it is gone).
  bool Create(win::HWND mainWindow, QWidget* owner);
  bool IsWindow() const;
  void DestroyWindow();
  win::HWND GetHwnd() const;

  void OnYes();
  void OnNo();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void StopChecking();

  std::unique_ptr<WidgetWindow> m_window;
  win::HWND m_mainWindow = nullptr;
  QCheckBox* m_stopChecking = nullptr;
};
