/*
 * The pane's layout is built once in the constructor. m_loading keeps text written by the code
 * from marking the pane dirty. The selected entry's session must be an EchoCount. Apply checks the
 * typed count, sets the shared atomic and then stores it. Reset reloads the stored value, and
 * showing a server refreshes the field only when its flags ask for settings.
 */
#include "icmp/CSettingsDlg.h"

#include "icmp/EchoCount.h"
#include "icmp/EchoSeries.h"

#include "RVFramework/RVPluginServerStruct.h"
#include "RVServices/RVError.h"
#include "RVServices/SaveFailure.h"
#include "RVServices/TypedNumber.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace icmp {

CSettingsDlg::CSettingsDlg(win::HWND hostWindow)
    : RVServerPane(L"ICMP Settings", {.templateId = kTemplate, .buttonMode = 2, .resizable = false}, hostWindow) {
  auto* heading = new QLabel(QStringLiteral("ICMP Ping Settings"), this);
  auto* label = new QLabel(QStringLiteral("Number of pings per update"), this);
  m_countEdit = Named(new QLineEdit(this), kCountEdit);
  label->setBuddy(m_countEdit);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addWidget(label);
  layout->addWidget(m_countEdit);
  layout->addStretch(1);
  // textChanged also fires for setText, so ShowCount's writes would mark the pane dirty without
  // the m_loading check.
  connect(m_countEdit, &QLineEdit::textChanged, this, [this] {
    if (!m_loading) MarkDirty();
  });
}

void CSettingsDlg::ShowCount(int count) {
  m_loading = true;
  m_countEdit->setText(QString::number(count));
  m_loading = false;
}

// With no server or no session, Apply only clears the dirty mark. When the store refuses the
// value, the worker already uses the new count while Apply stays enabled.
void CSettingsDlg::OnApply() {
  RVPluginServerStruct* entry = Server();
  if (entry && entry->session) {
    // A count the series cannot take is refused, not read as 0 or brought
    // into range: nothing is stored and the field keeps what was typed.
    const std::wstring typed = m_countEdit->text().toStdWString();
    const std::optional<int> read = ReadTypedNumber(typed, EchoSeries::kMinCount, EchoSeries::kMaxCount);
    if (!read) {
      RVError::GetInstance()->SetError(
          kTypedNumberTitle,
          RefusedNumberText(L"number of pings", typed, EchoSeries::kMinCount, EchoSeries::kMaxCount).c_str());
      return;
    }
    const int count = *read;
    static_cast<EchoCount*>(entry->session)->value = count;
    ShowCount(count);
    if (!EchoCount::WriteStored(entry->settingsKey, count)) {
      ReportSaveFailure();  // Apply stays for another try
      return;
    }
  }
  ClearDirty();
}

void CSettingsDlg::OnReset() {
  RVPluginServerStruct* entry = Server();
  if (entry && entry->session) {
    auto* count = static_cast<EchoCount*>(entry->session);
    // The current count is the fallback, so an unreadable key leaves it unchanged.
    count->value = EchoCount::ReadStored(entry->settingsKey, count->value);
    ShowCount(count->value);
  }
  ClearDirty();
}

void CSettingsDlg::OnShowServer(RVPluginServerStruct* entry, win::LPARAM flags) {
  if (!entry || !entry->session || !(flags & kLoadSettings)) return;
  ShowCount(static_cast<EchoCount*>(entry->session)->value);
  // Loading the stored count discards any unapplied edit, so the dirty mark goes too.
  if (IsDirty()) ClearDirty();
}

}  // namespace icmp
