// What the two pages of the Email Settings pane share: the modified flag
// that Apply and Reset mirror, and the slots that both answer alike.
#pragma once

#include "email/ITabPage.h"
#include "panes/IMainWindow.h"

#include <QWidget>

class EmailSettingsPage : public QWidget, public ITabPage {
 public:
  EmailSettingsPage(IMainWindow* main, int templateId, QWidget* parent);

  bool IsModified() override { return m_modified; }
  int Save() override;
  int SetServer(void*, int) override { return 1; }
  int Apply() override { return Save(); }
  int Reset() override;
  void Show(bool show) override { setVisible(show); }

 protected:
  // Reads the stored values into the controls (the flag is left alone).
  virtual void Read() = 0;
  // Writes the edits; false when a value could not be written.
  virtual bool Write() = 0;
  // Sets the flag and enables Apply and Reset, unless it was set already.
  void MarkModified();
  // After Read: clean, nothing sent.
  void ClearModifiedFlag() { m_modified = false; }

 private:
  void Clean();

  IMainWindow* m_main;
  bool m_modified = false;
};
