// The players-list commands of a plug-in with an Admin pane (Kick, Ban):
// each is a menu text and a console-command template over the clicked row.
// The host asks the plug-in to fill the players list's context menu
// (FillMenu); the row's cells are taken then (the host's copy of the row as
// shown, else the live data's), so a refresh that replaces the rows before
// the user picks a command changes nothing. Picking one sends
// the command through the server's session and shows it, and the server's
// reply, in the "Command in Progress" dialog. One registry per plug-in,
// made by the plug-in's CreateAdminPane hook and destroyed with its pane.
// GUI thread only.
#pragma once

#include "admin/AdminServer.h"
#include "admin/CInformationDlg.h"

#include "RVServices/IRVPluginMenu.h"
#include "RVServices/RVHandle.h"

#include <QPointer>

#include <memory>
#include <string>
#include <vector>

class QWidget;
struct RVPluginServerStruct;

class UserMenuActionHelper {
 public:
  // As many as there are menu callbacks.
  static constexpr std::size_t kMaxCommands = 9;
  static constexpr const wchar_t* kUsersTable = L"UsersTable";

  static bool HasInstance();
  static UserMenuActionHelper* GetInstance();
  // Destroys the registry, its commands and its dialog.
  static void DestroyInstance();

  UserMenuActionHelper(const UserMenuActionHelper&) = delete;
  UserMenuActionHelper& operator=(const UserMenuActionHelper&) = delete;
  virtual ~UserMenuActionHelper();

  void SetSessionOf(admin::SessionOf sessionOf) { m_sessionOf = sessionOf; }
  // Ignored once kMaxCommands are registered.
  void AddCommand(const std::wstring& text, const std::wstring& commandTemplate);
  std::size_t GetCommandCount() const { return m_commands.size(); }

  // The FillServerMenu hook: 0 for a menu other than the players list's;
  // else one item per command, grayed when no player's cell was clicked, 1.
  int FillMenu(RVPluginServerStruct* entry, IRVPluginMenu* menu);
  // Runs command `index` for the row clicked when the menu was filled.
  void Execute(std::size_t index, RVPluginServerStruct* entry, IRVPluginMenu::IRVMenuContext* context);

  // The dialog, made on first use as a dialog of `owner`.
  CInformationDlg* GetInformationDialog(QWidget* owner);
  // The dialog once made, else null.
  CInformationDlg* InformationDialog() const { return m_dialog.data(); }

 private:
  struct Command {
    std::wstring text;
    std::wstring commandTemplate;
  };
  // The players-list cell a menu was filled for, and that row's cells.
  struct ClickedRow {
    bool valid = false;
    RVHandle server;
    const void* context = nullptr;
    int row = -1;
    int col = -1;
    std::vector<std::wstring> cells;
    std::vector<std::wstring> titles;
  };

  UserMenuActionHelper() = default;
  // The window the dialog is modal to: the host's main window.
  static QWidget* OwnerWindow();
  void Show(CInformationDlg* dialog);

  admin::SessionOf m_sessionOf = nullptr;
  std::vector<Command> m_commands;
  ClickedRow m_clicked;
  QPointer<CInformationDlg> m_dialog;
};
