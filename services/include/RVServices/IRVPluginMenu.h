// The context menu a plug-in fills: the host passes one with the context-menu
// message, the plug-in adds items with callbacks, the host shows them and runs
// the chosen one through RVPluginMenu::ExecuteMenuAction.
#pragma once

#include "RVServices/RVResult.h"

#include <string>

// The plug-in's per-server record; the menu stores it unread and hands it back.
struct RVPluginServerStruct;

class IRVPluginMenu {
 public:
  enum RVMenuType {
    RV_MENU_NONE = 0,
    RV_MENU_STATUS = 1,  // the status pane's text box; no context
    RV_MENU_USERS = 2,   // the players list; the context is a MenuRowColStruct
  };

  enum IRVMenuContextType { RV_CONTEXT_ROWCOL = 0 };

  class IRVMenuContext {
   public:
    virtual IRVMenuContextType GetType() const = 0;

   protected:
    ~IRVMenuContext() = default;
  };

  using RVMenuItemCallback = void (*)(RVPluginServerStruct* server, RVMenuType type,
                                      IRVMenuContext* context);

  // Item flags; they combine.
  static constexpr unsigned int RV_MENUITEM_SEPARATOR = 1;
  static constexpr unsigned int RV_MENUITEM_GRAYED = 2;
  static constexpr unsigned int RV_MENUITEM_CHECKED = 4;

  virtual RVMenuType GetMenuType() const = 0;
  virtual IRVMenuContext* GetMenuContext() const = 0;
  virtual RVRESULT AddMenuItem(std::wstring text, RVMenuItemCallback callback,
                               unsigned int flags) = 0;
  virtual ~IRVPluginMenu() = default;
};

using RVMenuItemCallback = IRVPluginMenu::RVMenuItemCallback;
constexpr unsigned int RV_MENUITEM_SEPARATOR = IRVPluginMenu::RV_MENUITEM_SEPARATOR;
constexpr unsigned int RV_MENUITEM_GRAYED = IRVPluginMenu::RV_MENUITEM_GRAYED;
constexpr unsigned int RV_MENUITEM_CHECKED = IRVPluginMenu::RV_MENUITEM_CHECKED;
