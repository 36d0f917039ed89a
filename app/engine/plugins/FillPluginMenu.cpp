/*
 * Copies the items a plug-in put into its plug-in menu into host menu entries, in the order
 * GetMenuItems gives them; if the plug-in answers anything but 1, it inserts a single grayed "No
 * Options" entry instead.
 */
#include "plugins/FillPluginMenu.h"

#include "RVServices/RVPluginMenu.h"
#include "plugins/HostMenu.h"
#include "plugins/ServerPluginBase.h"

int FillPluginMenu(HostMenu* menu, ServerPluginBase* plugin, RVHandle* server, RVPluginMenu* pluginMenu) {
  if (plugin->FillContextMenu(server, pluginMenu) == 1) {
    std::size_t position = 0;
    for (const auto& [id, item] : pluginMenu->GetMenuItems()) {
      HostMenuItem entry;
      entry.id = id;
      // A separator keeps its id but gets no text; its grayed and checked flags are still copied.
      entry.separator = (item->flags & RV_MENUITEM_SEPARATOR) != 0;
      if (!entry.separator) entry.text = item->text;
      entry.grayed = (item->flags & RV_MENUITEM_GRAYED) != 0;
      entry.checked = (item->flags & RV_MENUITEM_CHECKED) != 0;
      menu->InsertItem(position++, std::move(entry));
    }
  } else {
    HostMenuItem none;
    none.text = L"No Options";
    none.grayed = true;
    menu->InsertItem(0, std::move(none));
  }
  return 1;
}
