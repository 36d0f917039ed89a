#include "icmp/CSettingsDlg.h"

#include "icmp/EchoCount.h"
#include "icmp/EchoSeries.h"

#include "RVFramework/RVPluginModule.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "RVHostApi/RVPluginMessages.h"
#include "RVServices/QFNumber.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace icmp {

CSettingsDlg::CSettingsDlg(win::HWND hostWindow)
    : RVPluginPaneBase(L"ICMP Settings", {.templateId = kTemplate, .buttonMode = 2, .resizable = false}, hostWindow) {
  auto* heading = new QLabel(QStringLiteral("ICMP Ping Settings"), this);
  auto* label = new QLabel(QStringLiteral("Number of pings per update"), this);
  m_countEdit = Named(new QLineEdit(this), kCountEdit);
  label->setBuddy(m_countEdit);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addWidget(label);
  layout->addWidget(m_countEdit);
  layout->addStretch(1);
  connect(m_countEdit, &QLineEdit::textChanged, this, [this] {
    if (!m_loading) MarkDirty();
  });
}

RVPluginServerStruct* CSettingsDlg::Server() const {
  // Held by handle: a removed server's record is never touched.
  return m_hasServer ? GetServerMap().Find(m_server) : nullptr;
}

void CSettingsDlg::ShowCount(int count) {
  m_loading = true;
  m_countEdit->setText(QString::number(count));
  m_loading = false;
}

void CSettingsDlg::OnApply() {
  RVPluginServerStruct* entry = Server();
  if (entry && entry->session) {
    // Text that is no number reads 0; the count is kept within 1..100.
    const int count = EchoSeries::ClampCount(QFLeadingInt(m_countEdit->text().toStdWString()));
    static_cast<EchoCount*>(entry->session)->value = count;
    EchoCount::WriteStored(entry->settingsKey, count);
    ShowCount(count);
  }
  ClearDirty();
}

void CSettingsDlg::OnReset() {
  RVPluginServerStruct* entry = Server();
  if (entry && entry->session) {
    auto* count = static_cast<EchoCount*>(entry->session);
    count->value = EchoCount::ReadStored(entry->settingsKey, count->value);
    ShowCount(count->value);
  }
  ClearDirty();
}

win::LRESULT CSettingsDlg::OnMessage(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam, bool& handled) {
  switch (msg) {
    case RVPN_SHOWSERVER: {
      auto* entry = reinterpret_cast<RVPluginServerStruct*>(wParam);
      m_hasServer = entry != nullptr;
      if (entry) m_server = entry->handle;
      if (entry && entry->session && (lParam & kLoadSettings)) {
        ShowCount(static_cast<EchoCount*>(entry->session)->value);
        if (IsDirty()) ClearDirty();
      }
      break;
    }
    case RVPN_APPLY:
      OnApply();
      break;
    case RVPN_RESET:
      OnReset();
      break;
    default:
      return RVPluginPaneBase::OnMessage(msg, wParam, lParam, handled);
  }
  handled = true;
  return 0;
}

}  // namespace icmp
