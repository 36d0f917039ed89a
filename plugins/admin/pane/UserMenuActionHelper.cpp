/*
 * The players-list command registry: a single instance kept in Instance's static pointer and made
 * on demand by GetInstance. FillMenu records the clicked row's cells and titles, then adds one
 * item per command. Each item is bound to a MenuCallback<N> whose command index is fixed by its
 * template argument. Execute runs when an item is picked: it checks that the click matches the
 * recorded one, formats the command with PlayerCommand, and sends it through the session. The
 * dialog shows the command and then its reply or the refusal.
 */
#include "admin/UserMenuActionHelper.h"

#include "RVFramework/RVBrackets.h"
#include "RVFramework/RVPluginModule.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "RVServices/MenuRowColStruct.h"
#include "admin/CInformationDlg.h"
#include "admin/IRCONData.h"
#include "admin/PlayerCommand.h"
#include "admin/RCONData.h"
#include "win/qt/bridge.h"

#include <QApplication>
#include <QWidget>

#include <array>
#include <utility>

namespace {

std::unique_ptr<UserMenuActionHelper>& Instance() {
  static std::unique_ptr<UserMenuActionHelper> instance;
  return instance;
}

template <std::size_t N>
void MenuCallback(RVPluginServerStruct* entry, IRVPluginMenu::RVMenuType, IRVPluginMenu::IRVMenuContext* context) {
  // Once DestroyInstance has run, a late callback does nothing instead of making a new registry.
  if (UserMenuActionHelper::HasInstance()) UserMenuActionHelper::GetInstance()->Execute(N, entry, context);
}

template <std::size_t... N>
constexpr std::array<RVMenuItemCallback, sizeof...(N)> MakeCallbacks(std::index_sequence<N...>) {
  return {&MenuCallback<N>...};
}

// One callback per possible command: FillMenu gives command i the callback kCallbacks[i].
constexpr auto kCallbacks = MakeCallbacks(std::make_index_sequence<UserMenuActionHelper::kMaxCommands>());

const MenuRowColStruct* RowCol(const IRVPluginMenu::IRVMenuContext* context) {
  // Only row and column contexts are used; the static_cast relies on the GetType check.
  if (!context || context->GetType() != IRVPluginMenu::RV_CONTEXT_ROWCOL) return nullptr;
  return static_cast<const MenuRowColStruct*>(context);
}

constexpr const wchar_t* kNoConsole = L"The command was not sent: this server has no remote console.";
constexpr const wchar_t* kNoRow = L"The command was not sent: the player is no longer in the list.";

}  // namespace

bool UserMenuActionHelper::HasInstance() { return Instance() != nullptr; }

UserMenuActionHelper* UserMenuActionHelper::GetInstance() {
  auto& instance = Instance();
  if (!instance) instance.reset(new UserMenuActionHelper);
  return instance.get();
}

void UserMenuActionHelper::DestroyInstance() { Instance().reset(); }

UserMenuActionHelper::~UserMenuActionHelper() {
  // The owner may have taken the dialog with it already.
  delete m_dialog.data();
}

void UserMenuActionHelper::AddCommand(const std::wstring& text, const std::wstring& commandTemplate) {
  if (m_commands.size() >= kMaxCommands) return;
  m_commands.push_back({text, commandTemplate});
}

int UserMenuActionHelper::FillMenu(RVPluginServerStruct* entry, IRVPluginMenu* menu) {
  if (!menu || menu->GetMenuType() != IRVPluginMenu::RV_MENU_USERS) return 0;
  // Reset first, so a click that cannot be resolved leaves valid false and the items grayed.
  m_clicked = ClickedRow();
  const MenuRowColStruct* click = RowCol(menu->GetMenuContext());
  if (entry && click && click->row >= 0 && click->col >= 0) {
    RVServerRead read(entry->data);
    const int rows = entry->data->GetNumRows(kUsersTable);
    const int cols = entry->data->GetNumCols(kUsersTable);
    // The host's copy of the row as the user saw it; else the row as the
    // live data has it now.
    if (!click->cells.empty() || (click->row < rows && cols > 0)) {
      m_clicked.valid = true;
      m_clicked.server = entry->handle;
      m_clicked.context = click;
      m_clicked.row = click->row;
      m_clicked.col = click->col;
      // The host's cells are used as given, while the titles still come from the live column
      // headers.
      m_clicked.cells = click->cells;
      for (int col = 0; col < cols; ++col) {
        std::wstring title;
        entry->data->GetColHeaderTitle(kUsersTable, col, title);
        m_clicked.titles.push_back(std::move(title));
        // When the host supplied the cells, only the titles are gathered here.
        if (!click->cells.empty()) continue;
        std::wstring cell;
        entry->data->GetData(kUsersTable, col, click->row, cell);
        m_clicked.cells.push_back(std::move(cell));
      }
    }
  }
  // Items are added even for an unresolved click, only grayed out.
  const unsigned flags = m_clicked.valid ? 0 : RV_MENUITEM_GRAYED;
  for (std::size_t i = 0; i < m_commands.size(); ++i) menu->AddMenuItem(m_commands[i].text, kCallbacks[i], flags);
  return 1;
}

QWidget* UserMenuActionHelper::OwnerWindow() {
  // The top-level widget of the host's window; failing that, whichever window is active.
  if (QWidget* host = win::qt::WidgetFromWindow(GetHostWindow())) return host->window();
  return QApplication::activeWindow();
}

CInformationDlg* UserMenuActionHelper::GetInformationDialog(QWidget* owner) {
  // Made again when the QPointer has gone null because the owner deleted the dialog.
  if (!m_dialog) m_dialog = new CInformationDlg(owner);
  return m_dialog.data();
}

void UserMenuActionHelper::Show(CInformationDlg* dialog) {
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

void UserMenuActionHelper::Execute(std::size_t index, RVPluginServerStruct* entry,
                                   IRVPluginMenu::IRVMenuContext* context) {
  // The command shows its reply in a dialog: a host without widgets has none.
  if (index >= m_commands.size() || !entry || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  const Command& command = m_commands[index];
  CInformationDlg* dialog = GetInformationDialog(OwnerWindow());
  const MenuRowColStruct* click = RowCol(context);
  // The pick runs only for the click recorded by FillMenu: the same server, the same context
  // object, the same row and the same column. Anything else gets kNoRow.
  const bool sameClick = m_clicked.valid && m_clicked.server == entry->handle && click &&
                         m_clicked.context == click && m_clicked.row == click->row && m_clicked.col == click->col;
  IRCONData* session = m_sessionOf ? m_sessionOf(entry) : nullptr;
  const PlayerCommand formatted = sameClick ? PlayerCommand::Format(command.commandTemplate, m_clicked.cells, m_clicked.titles)
                                            : PlayerCommand{false, kNoRow};
  if (!formatted.ok || !session) {
    // No formatted command exists here, so the dialog shows the template, and the reason arrives
    // as the reply; nothing is sent.
    dialog->BeginCommand(command.commandTemplate);
    Show(dialog);
    dialog->EndCommand(!formatted.ok ? formatted.text : std::wstring(kNoConsole));
    return;
  }
  // Begun before sending, so the receiver is current when the reply lines arrive.
  IAdminResponse* receiver = dialog->BeginCommand(formatted.text);
  Show(dialog);
  // Refused because a command is still running: the session tells that
  // command's receiver and the console; this command's dialog says it too.
  if (session->SendCommandWithResponse(formatted.text, receiver) == -4) dialog->EndCommand(kRCONBusyText);
}
