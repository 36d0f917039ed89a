// The "Basic" page of the Email Settings pane: sender, recipient, mail
// server and port.
#pragma once

#include "email/EmailSettingsPage.h"

#include <string>

class QLineEdit;

class CEmailSettingsBase final : public EmailSettingsPage {
 public:
  static constexpr int kTemplateId = 152;
  enum ControlId { kFrom = 1045, kTo = 1044, kAddress = 1046, kPort = 1047 };

  CEmailSettingsBase(IMainWindow* main, QWidget* parent);

  // A port that is no port is refused with a word, and the page keeps it.
  int Apply() override;

 protected:
  void Read() override;
  bool Write() override;

 private:
  QLineEdit* Edit(int id, std::wstring& member);

  std::wstring m_from;
  std::wstring m_to;
  std::wstring m_address;
  std::wstring m_port = L"25";
  QLineEdit* m_fromEdit = nullptr;
  QLineEdit* m_toEdit = nullptr;
  QLineEdit* m_addressEdit = nullptr;
  QLineEdit* m_portEdit = nullptr;
};
