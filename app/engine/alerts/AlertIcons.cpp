/*
 * Sets a server's tray icon after each check, all under AlertRead's locks. The tip text comes
 * first, then the picture for down, up or a user count, then whether the icon is shown, and last
 * the buddy flash.
 */
#include "alerts/AlertIcons.h"

#include "RVHostApi/RVServerState.h"
#include "alerts/AlertRead.h"
#include "tray/ToolTray.h"

namespace {
constexpr int kPictureUp = 1;
constexpr int kPictureDown = 2;
constexpr int kPictureNumber = 3;
}  // namespace

void AlertIcons::Fire(int, int newState, IManagedSettings* managedSettings, IManagedData* managedData) {
  ToolTray* tray = ToolTray::GetInstance();
  AlertRead read(managedSettings, managedData);
  if (!read || !tray) return;
  RVSettings* s = read.settings();
  RuntimeServerData* data = read.data();
  const RVHandle handle = s->GetServerHandle();
  tray->setIconTip(handle, data->GetTipText().c_str());

  bool show = false;
  if (newState == RV_STATE_DOWN) {
    show = s->GetIconDisplayDown() || s->GetIconDisplayAlways();
    if (show) tray->setIconType(handle, kPictureDown);
  } else if (data->GetState() == RV_STATE_UP) {
    show = s->GetIconDisplayUp() || s->GetIconDisplayAlways();
    if (show) tray->setIconType(handle, kPictureUp);
  } else {
    const int count = newState;
    // Strict: a count equal to a threshold does not qualify.
    show = s->GetIconDisplayAlways() || (s->GetIconDisplayAbove() && s->GetIconDisplayAboveNum() < count) ||
           (s->GetIconDisplayBelow() && count < s->GetIconDisplayBelowNum());
    if (show) {
      tray->setIconType(handle, kPictureNumber);
      tray->setIconNumber(handle, count);
    }
  }
  tray->displayIcon(handle, show);

  bool flash = false;
  // A buddy on the server shows the icon and sets its number to the state, whatever the settings
  // above decided. Otherwise flashing is turned off at each check.
  if ((s->GetIconDisplayAlways() || s->GetIconDisplayBuddies()) && s->IsBuddyOnServer()) {
    tray->setIconNumber(handle, data->GetState());
    tray->displayIcon(handle, true);
    flash = true;
  }
  tray->setBuddyFlash(handle, flash);
}
