/*
 * A table pane on template kTemplateId, listing into control kList.
 */
#include "list/CPropertiesDlg.h"

CPropertiesDlg::CPropertiesDlg(IMainWindow* main)
    : RVTablePane(main, L"List", Traits{kTemplateId, 1, true, RV_PANEOWNER_SERVERLIST, true}, kList) {}
