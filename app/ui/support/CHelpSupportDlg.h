// The Priority Support pane: a question for the makers' support, sent by
// e-mail with an optional diagnostic report (program and plug-ins; system
// and libraries). The send runs beside the window; the pane tells the
// result in a message box. While the build names no real recipient, the
// pane says so and sends nothing.
//
// The report's system part comes from SystemFacts (uname, /etc/os-release, the
// Qt, libcurl and libsasl2 that run). The recipient is the build setting
// RV_SUPPORT_ADDRESS (CMake cache, default a placeholder under
// example.invalid); while it is no real address (Help::IsRealAddress:
// local@domain, not under the names RFC 2606 keeps for examples and tests) the
// note says so and Send is off. The mail goes through an ISupportMailer on a
// thread of its own (ThreadedSupportMailer), so the window never waits for the
// mail server.
#pragma once

#include "panes/RVHostPane.h"
#include "support/Help.h"
#include "support/ISupportMailer.h"

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QPushButton;

class CHelpSupportDlg final : public RVHostPane {
 public:
  static constexpr int kTemplateId = 144;
  enum ControlId {
    kCategoryLabel = 1153,
    kCategory = 1144,
    kQuestion = 1146,
    kIncludeLabel = 1156,
    kIncludeLine = 1157,
    kProgramInfo = 1154,
    kSystemInfo = 1155,
    kSend = 1145,
    kStatus = 1148,
  };
  static constexpr const wchar_t* kSentText = L"Your support question has been sent.";
  static constexpr const wchar_t* kFailedText =
      L"Your support question could not be sent.\r\nSee error dialog for more details.";
  static constexpr const char* kNoRecipientText =
      "No support address is set in this build of Ravensight, so support questions cannot be sent.";

  explicit CHelpSupportDlg(IMainWindow* main, std::shared_ptr<ISupportMailer> mailer = MakeSupportMailer(),
                           std::function<SystemFacts()> facts = &SystemFacts::Gather,
                           std::wstring recipient = Help::kSupportAddress);
  ~CHelpSupportDlg() override;

  bool IsSending() const { return m_sending; }

 private:
  void Send();
  void OnSent(bool sent);

  Help m_help;
  std::shared_ptr<ISupportMailer> m_mailer;
  std::function<SystemFacts()> m_facts;
  bool m_sending = false;
  QComboBox* m_category = nullptr;
  QPlainTextEdit* m_question = nullptr;
  QCheckBox* m_programInfo = nullptr;
  QCheckBox* m_systemInfo = nullptr;
  QPushButton* m_send = nullptr;
};
