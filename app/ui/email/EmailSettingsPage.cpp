/*
 * Keeps the modified flag of an email settings page and mirrors it to the main window's Apply and
 * Reset buttons through messages. MarkModified sends the enables only on the step from clean to
 * modified. Save and Reset each end in Clean, once the stored values and the controls agree.
 */
#include "email/EmailSettingsPage.h"

#include "RVServices/SaveFailure.h"
#include "panes/PaneMessages.h"
#include "win/window.h"

EmailSettingsPage::EmailSettingsPage(IMainWindow* main, int templateId, QWidget* parent)
    : QWidget(parent), m_main(main) {
  // For example, template 152 gives the object name "dlg152".
  setObjectName(QStringLiteral("dlg%1").arg(templateId));
}

void EmailSettingsPage::MarkModified() {
  if (m_modified) return;
  m_modified = true;
  if (!m_main) return;
  win::SendMessage(m_main->GetWindow(), RVHM_APPLYENABLE, 1, 0);
  win::SendMessage(m_main->GetWindow(), RVHM_RESETENABLE, 1, 0);
}

void EmailSettingsPage::Clean() {
  m_modified = false;
  if (!m_main) return;
  win::SendMessage(m_main->GetWindow(), RVHM_APPLYENABLE, 0, 0);
  win::SendMessage(m_main->GetWindow(), RVHM_RESETENABLE, 0, 0);
}

int EmailSettingsPage::Save() {
  // An unmodified page reports success without writing.
  if (!m_modified) return 1;
  if (!Write()) {
    ReportSaveFailure();
    // Clean is skipped, so the flag stays set and Apply stays enabled with the edits kept.
    return 0;
  }
  Clean();
  return 1;
}

int EmailSettingsPage::Reset() {
  if (!m_modified) return 1;
  Read();
  Clean();
  return 1;
}
