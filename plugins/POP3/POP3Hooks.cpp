// POP3: each server is a mailbox; a ping is one mailbox check, a join opens
// the user's mail program with only the user's own parameters.
#include "RVFramework/JoinTemplate.h"
#include "RVFramework/RVBrackets.h"
#include "RVFramework/RVPluginHooks.h"
#include "RVFramework/RVPluginModule.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "RVFramework/RVServerPane.h"
#include "RVHostApi/RVCapability.h"
#include "mail/CSettingsDlg.h"
#include "mail/MailboxAccount.h"
#include "mail/MailboxCheck.h"
#include "win/window.h"


namespace {

// The session pointer holds the account AddServerTables made; a null entry or a released session
// gives null.
mail::MailboxAccount* AccountOf(RVPluginServerStruct* entry) {
  return entry ? static_cast<mail::MailboxAccount*>(entry->session) : nullptr;
}

int AddServerTables(RVPluginServerStruct* entry) {
  // The account belongs to entry->session from here until ReleaseServerData deletes it.
  auto* account = new mail::MailboxAccount(entry->settings, entry->data);
  entry->session = account;
  {
    RVServerUpdate update(entry->data);
    // The pane is attached only when it exists and its window is still valid.
    if (pluginPane && win::IsWindow(pluginPane->GetWindow())) entry->data->AddPluginPane(pluginPane);
    const std::wstring table = mail::MailboxCheck::kUsersTable;
    entry->data->CreateTable(table);
    entry->data->SetTableName(table, L"Players");
    // The table named "Players" is the users table, though its columns are those of a message
    // list.
    entry->data->SetUsersTableId(table);
    entry->data->SetNumCols(table, 4);
    const wchar_t* titles[] = {L"From", L"Size", L"Subject", L"Date"};
    // Together they fill the list at the window's first resizable size, with
    // room left for a vertical scroll bar.
    const int widths[] = {120, 45, 145, 120};
    for (int col = 0; col < 4; ++col) {
      entry->data->SetColHeaderTitle(table, col, titles[col]);
      entry->data->SetColDefaultWidth(table, col, widths[col]);
    }
  }
  // Login and CA file come from the stored settings after the update bracket has closed.
  account->SetLogin(mail::MailboxAccount::ReadStored(entry->settingsKey));
  account->SetCaFile(mail::MailboxAccount::ReadCaFile(entry->settingsKey));
  return 1;
}

int PingServer(RVPluginServerStruct* entry) {
  mail::MailboxAccount* account = AccountOf(entry);
  // No session, before AddServerTables or after ReleaseServerData, means nothing to check; the
  // answer is 1 either way.
  if (!account) return 1;
  // Both host objects are held and the whole check runs inside the update bracket.
  RVHostRef<IRVServerSettings> settings(entry->settings);
  RVHostRef<IRVServerData> data(entry->data);
  RVServerUpdate update(entry->data);
  mail::MailboxCheck::CheckMailbox(*account);
  return 1;
}

int ReleaseServerData(RVPluginServerStruct* entry) {
  mail::MailboxAccount* account = AccountOf(entry);
  if (!account) return 1;
  // Cleared before the delete so AccountOf never hands out the freed account; a second release
  // finds null and stops.
  entry->session = nullptr;
  delete account;
  return 1;
}

int JoinServer(RVPluginServerStruct* entry) {
  std::wstring application;
  std::wstring parameters;
  {
    // Both values are copied under the read lock, and the program starts only after it is
    // released.
    RVSettingsRead lock(entry->settings);
    application = entry->settings->GetJoinApp();
    parameters = entry->settings->GetJoinCustomParams();
  }
  // The user's mail program: no address, no join parameters.
  StartJoinApplication(application, parameters);
  return 1;
}

// Only these three capabilities are claimed; any other id gives false.
bool SupportsCapability(int id) { return id == RVCAP_AUXSTATUS || id == RVCAP_BUDDIES || id == RVCAP_JOIN; }

}  // namespace

const RVPluginHooks rvPluginHooks = {
    .PingServer = PingServer,
    .AddServerTables = AddServerTables,
    .ReleaseServerData = ReleaseServerData,
    .JoinServer = JoinServer,
    .CreateAdminPane = CreateSinglePane<mail::CSettingsDlg>,
    .DestroyAdminPane = DestroySinglePane<mail::CSettingsDlg>,
    .SupportsCapability = SupportsCapability,
};
