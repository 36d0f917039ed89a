/*
 * Builds the Email Settings pane: a tab bar over a framed area holding both pages, a test-send
 * button and a note. Tab changes go to SwitchPage, which shows the chosen page and hides the one
 * before it. The host's apply and reset messages reach OnMessage and are passed on to both pages.
 * The test send uses the stored account and gives back the button and cursor in its completion
 * callback.
 */
#include "email/CEmailSettingsDlg.h"

#include "RVServices/RVError.h"
#include "email/CEmailSettingsAuth.h"
#include "email/CEmailSettingsBase.h"
#include "email/ToolEmail.h"
#include "panes/PaneMessages.h"
#include "win/prompter.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

#include <new>

CEmailSettingsDlg::CEmailSettingsDlg(IMainWindow* main)
    : RVHostPane(main, L"Email Settings", Traits{kTemplateId, 2, false, RV_PANEOWNER_HOST, false}) {
  BuildPages();
}

CEmailSettingsDlg::~CEmailSettingsDlg() = default;

void CEmailSettingsDlg::BuildPages() {
  auto* layout = new QVBoxLayout(this);
  m_tabs = Named(new QTabBar, kTabs);
  m_tabs->setExpanding(false);
  layout->addWidget(m_tabs);
  auto* frame = new QFrame;
  frame->setFrameShape(QFrame::StyledPanel);
  auto* pages = new QVBoxLayout(frame);
  layout->addWidget(frame, 1);
  m_sendTest = Named(new QPushButton("Send Test Message"), kSendTest);
  layout->addWidget(m_sendTest, 0, Qt::AlignLeft);
  layout->addWidget(new QLabel("Enabling of email occurs in a server's Alerts dialog"));
  connect(m_sendTest, &QPushButton::clicked, this, [this] { SendTestMessage(); });

  // If either allocation fails, the error is reported and the function returns before any page is
  // added or any tab exists. m_basic or m_auth can then stay null, and Page, ApplyPages and
  // ResetPages allow for that.
  try {
    m_basic = new CEmailSettingsBase(MainWindow(), frame);
    m_auth = new CEmailSettingsAuth(MainWindow(), frame);
  } catch (const std::bad_alloc&) {
    RVError::GetInstance()->SetError(L"Memory Error",
                                     L"You are running out of memory. Ravensight may not be able to continue");
    return;
  }
  pages->addWidget(m_basic);
  pages->addWidget(m_auth);
  m_tabs->addTab("Basic");
  m_tabs->addTab("Authentication");
  // m_current must name the page that is shown, because SwitchPage hides Page(m_current) as the
  // old page.
  m_current = 0;
  m_tabs->setCurrentIndex(0);
  m_basic->Show(true);
  m_auth->Show(false);
  // This is connected after the tabs are added and selected, so building the tabs calls no
  // SwitchPage.
  connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) { SwitchPage(index); });
}

ITabPage* CEmailSettingsDlg::Page(int index) const {
  if (index == 0) return m_basic;
  if (index == 1) return m_auth;
  return nullptr;
}

void CEmailSettingsDlg::SwitchPage(int index) {
  ITabPage* old = Page(m_current);
  ITabPage* now = Page(index);
  // An index outside 0 and 1, such as -1, leaves the shown page and m_current unchanged.
  if (!now) return;
  m_current = index;
  // On these pages SetServer does nothing and returns 1.
  now->SetServer(nullptr, 3);
  now->Show(true);
  // The guard keeps a reselected page from being hidden right after it was shown.
  if (old && old != now) old->Show(false);
}

void CEmailSettingsDlg::ApplyPages() {
  if (!m_basic || !m_auth) return;
  // Both pages are applied even when the Basic page refuses its port and returns 0.
  m_basic->Apply();
  m_auth->Apply();
  // A page that could not store its edits keeps them, and Apply with them.
  if (m_basic->IsModified() || m_auth->IsModified()) ForceDirty();
}

void CEmailSettingsDlg::ResetPages() {
  if (!m_basic || !m_auth) return;
  m_basic->Reset();
  m_auth->Reset();
}

win::LRESULT CEmailSettingsDlg::OnMessage(win::UINT msg, win::WPARAM, win::LPARAM, bool& handled) {
  // handled is true for the two pane messages and false for any other message.
  handled = true;
  switch (msg) {
    case RVPN_APPLY:
      ApplyPages();
      return 0;
    case RVPN_RESET:
      ResetPages();
      return 0;
    default:
      handled = false;
      return 0;
  }
}

void CEmailSettingsDlg::SendTestMessage() {
  // Ignores a second press until the callback of the first send has run; the disabled button
  // guards the same case.
  if (m_sending) return;
  m_sending = true;
  m_sendTest->setEnabled(false);
  setCursor(Qt::BusyCursor);
  // The stored account: edits not yet applied are not used.
  ToolEmail email;
  email.setSubject(L"Ravensight Test Email");
  email.setBody(L"This test was sent by Ravensight.");
  // The QPointer becomes null if the pane is destroyed before the send ends, so the callback
  // touches the pane only while it exists. The message box is shown either way.
  QPointer<CEmailSettingsDlg> pane(this);
  email.sendThen([pane](bool sent) {
    if (pane) {
      pane->m_sending = false;
      pane->m_sendTest->setEnabled(true);
      pane->unsetCursor();
    }
    // Has no owner window, so the result can be shown after the pane is gone.
    win::MessageBox(nullptr,
                    sent ? L"Test email sent successfully."
                         : L"Test email could not be sent.\r\nSee error dialog for more details.",
                    L"Email", win::MB_OK);
  });
}
