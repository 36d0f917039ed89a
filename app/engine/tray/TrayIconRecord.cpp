/*
 * Sizes both icon entries for the first structure version and, when destroyed, frees the owned
 * pictures, the main one only when flagged owned.
 */
#include "tray/TrayIconRecord.h"

#include "win/resource.h"

TrayIconRecord::TrayIconRecord() {
  first.cbSize = win::NOTIFYICONDATA_V1_SIZE;
  second.cbSize = win::NOTIFYICONDATA_V1_SIZE;
}

TrayIconRecord::~TrayIconRecord() {
  for (win::HICON picture : {buddyPicture, customPicture, secondPicture})
    if (picture) win::DestroyIcon(picture);
  if (mainOwned && mainPicture) win::DestroyIcon(mainPicture);
}
