#include "update/CCheckForUpdatesDlg.h"

#include "RVServices/SaveFailure.h"
#include "main/MainWindowMessages.h"
#include "panes/PaneMessages.h"
#include "panes/RVPaneSelection.h"
#include "settings/RVAppSettings.h"
#include "update/HttpUpdateService.h"
#include "update/SilentUpdateCheckThread.h"
#include "win/window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTime>
#include <QTimer>

CCheckForUpdatesDlg::CCheckForUpdatesDlg(IMainWindow* main)
    : RVHostPane(main, L"Software Update", Traits{kTemplateId, 2, false, RV_PANEOWNER_HOST, false}) {
  auto* grid = new QGridLayout(this);
  m_enabled = Named(new QCheckBox(QStringLiteral("Check for Updates")), kEnabled);
  m_interval = Named(new QComboBox, kInterval);
  m_checkNow = Named(new QPushButton(QStringLiteral("Check Now")), kCheckNow);
  m_notSetUp = Named(new QLabel(QString::fromLatin1(kNotSetUpText)), kNotSetUp);
  m_checkState = Named(new QLabel, kCheckState);
  m_checkWatch = new QTimer(this);
  m_checkWatch->setInterval(100);
  // Inserted in this order: the index is the interval choice.
  m_interval->addItems({QStringLiteral("Daily"), QStringLiteral("Weekly"), QStringLiteral("Monthly")});
  grid->addWidget(m_enabled, 0, 0);
  grid->addWidget(m_interval, 0, 1);
  grid->addWidget(m_checkNow, 1, 0, 1, 2, Qt::AlignLeft);
  grid->addWidget(m_notSetUp, 2, 0, 1, 3);
  grid->addWidget(m_checkState, 3, 0, 1, 3);
  grid->setRowStretch(4, 1);
  grid->setColumnStretch(2, 1);

  connect(m_interval, &QComboBox::activated, this, [this] { MarkDirty(); });
  connect(m_enabled, &QCheckBox::clicked, this, [this] {
    m_interval->setEnabled(m_enabled->isChecked());
    MarkDirty();
  });
  connect(m_checkNow, &QPushButton::clicked, this, [this] { CheckNow(); });
  connect(m_checkWatch, &QTimer::timeout, this, [this] { ShowCheckState(); });

  Load();
  RVAppSettings::GetInstance()->Register(this, RVAppSettings::SETTINGS_CHANGED);
}

CCheckForUpdatesDlg::~CCheckForUpdatesDlg() {
  RVAppSettings::GetInstance()->Unregister(this, RVAppSettings::SETTINGS_CHANGED);
}

void CCheckForUpdatesDlg::Notify(Subject*, const Aspect& aspect) {
  if (aspect == RVAppSettings::SETTINGS_CHANGED) Reload();
}

win::LRESULT CCheckForUpdatesDlg::OnMessage(win::UINT msg, win::WPARAM, win::LPARAM, bool& handled) {
  handled = true;
  switch (msg) {
    case RVPN_APPLY:
      Apply();
      return 0;
    case RVPN_RESET:
      Reload();
      return 0;
    default:
      handled = false;
      return 0;
  }
}

void CCheckForUpdatesDlg::Load() {
  RVAppSettings* settings = RVAppSettings::GetInstance();
  settings->BeginRead();
  m_enabled->setChecked(settings->IsEnabled());
  const int interval = settings->GetInterval();
  settings->EndRead();
  m_interval->setCurrentIndex(interval >= 0 && interval < m_interval->count() ? interval : -1);
  // Without an address the stored choice stays as it is but is not offered:
  // no check could run. Check Now still answers why.
  const bool setUp = !HttpUpdateService::ReadCheckUrl().empty();
  if (!setUp) m_enabled->setChecked(false);
  OfferCheck(setUp);
  m_checkNow->setEnabled(!m_checkWatch->isActive());
}

void CCheckForUpdatesDlg::OfferCheck(bool setUp) {
  m_setUp = setUp;
  m_notSetUp->setVisible(!setUp);
  m_enabled->setEnabled(setUp);
  m_interval->setEnabled(setUp && m_enabled->isChecked());
}

void CCheckForUpdatesDlg::FollowAddress() {
  const bool setUp = !HttpUpdateService::ReadCheckUrl().empty();
  if (setUp == m_setUp) return;
  // Edits not yet applied stay as they are; else the stored choice shows.
  if (IsDirty()) {
    OfferCheck(setUp);
  } else {
    Load();
  }
}

void CCheckForUpdatesDlg::showEvent(QShowEvent* event) {
  RVHostPane::showEvent(event);
  // The address is set outside the program (the help's command may run
  // while it does): each showing looks at it afresh.
  FollowAddress();
}

bool CCheckForUpdatesDlg::event(QEvent* event) {
  // Back in the window after setting the address elsewhere: shown at once
  // (the window's activation reaches its visible children).
  if (event->type() == QEvent::WindowActivate) FollowAddress();
  return RVHostPane::event(event);
}

bool CCheckForUpdatesDlg::IsShown() { return RVPaneSelection::GetInstance()->GetPane() == this; }

void CCheckForUpdatesDlg::Reload() {
  Load();
  SetDirtyFlag(0);
  // Apply and Reset belong to the pane that is shown: a change of the
  // settings while another pane is shown (and maybe edited) leaves them.
  if (IsShown()) SendApplyResetEnable(false);
}

void CCheckForUpdatesDlg::Apply() {
  if (!IsDirty()) return;
  // The controls first: each setter below makes this pane reload.
  const bool enabled = m_enabled->isChecked();
  const int interval = m_interval->currentIndex();
  RVAppSettings* settings = RVAppSettings::GetInstance();
  settings->BeginEdit();
  settings->SetEnabled(enabled);
  settings->SetInterval(interval);
  SilentUpdateCheckThread::GetInstance()->SetInterval(enabled ? interval : UPDATE_INTERVAL_NEVER);
  if (settings->EndEdit() != RV_OK) {
    ReportSaveFailure();
    return;
  }
  ClearDirty();
}

void CCheckForUpdatesDlg::CheckNow() {
  SilentUpdateCheckThread* thread = SilentUpdateCheckThread::GetInstance();
  // Read before the request is queued: a check running now ends first, and
  // the one asked for here runs after it.
  const SilentUpdateCheckThread::Progress now = thread->GetProgress();
  m_endedWhenDone = now.ended + (now.checking ? 2 : 1);
  win::PostMessage(thread->GetNotifyWindow(), mainwnd::WM_SYSCOMMAND, mainwnd::SC_CHECKFORUPDATE, 0);
  m_checkNow->setEnabled(false);
  m_checkState->setText(QString::fromLatin1(kCheckingText));
  m_checkWatch->start();
}

void CCheckForUpdatesDlg::ShowCheckState() {
  const auto progress = SilentUpdateCheckThread::ProgressOfInstance();
  // Signed: the count may wrap.
  if (progress && static_cast<int>(progress->ended - m_endedWhenDone) < 0) return;
  m_checkWatch->stop();
  m_checkNow->setEnabled(true);
  // Without an address the check asked nothing (its answer says so): there
  // is no check to tell of. An address set or removed meanwhile (by hand, in
  // the store) shows: the stored choice offered, or the note.
  FollowAddress();
  if (m_setUp)
    m_checkState->setText(QString::fromLatin1(kCheckedText) + QTime::currentTime().toString("HH:mm:ss"));
  else
    m_checkState->clear();
}
