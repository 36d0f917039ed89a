// What ToolTray keeps for one owner of tray icons: the program itself, or a
// monitored server with up to two icons (numbers above 99 take both).
#pragma once

#include "RVServices/RVHandle.h"
#include "icons/IconPictureSet.h"
#include "tray/BuddyFlash.h"
#include "win/tray.h"

#include <memory>
#include <optional>
#include <string>

struct TrayIconRecord {
  // Picture types (setIconType).
  static constexpr int kProgram = 0;
  static constexpr int kUp = 1;
  static constexpr int kDown = 2;
  static constexpr int kNumber = 3;
  static constexpr int kCustom = 5;
  static constexpr int kNone = 6;

  TrayIconRecord();
  // Destroys the buddy, custom and second pictures and the main one when owned.
  ~TrayIconRecord();
  TrayIconRecord(const TrayIconRecord&) = delete;
  TrayIconRecord& operator=(const TrayIconRecord&) = delete;

  // What a picture shows (mainShows, secondShows): one of these, or a number
  // (the first icon: the number up to 9, else its last two digits plus 100;
  // the second: the hundreds).
  static constexpr int kShowsNothing = -1;  // not drawn yet, or its plug-in was read again
  static constexpr int kShowsProgram = -2;
  static constexpr int kShowsUp = -3;
  static constexpr int kShowsDown = -4;
  static constexpr int kShowsCustom = -5;

  // The picture the tray was last given for one icon; none while the icon
  // is not in the tray or that picture has been destroyed since.
  using Told = std::optional<win::HICON>;

  // Whether a number needs the second icon too.
  bool NeedsTwoIcons() const { return type == kNumber && number > 99; }

  bool mainOwned = false;
  win::HICON mainPicture = nullptr;    // shown in the first icon
  win::HICON secondPicture = nullptr;  // shown in the second icon
  bool flashPhase = false;             // the buddy picture is shown
  bool shown = false;                  // the owner wants its icons in the tray
  bool firstInTray = false;
  bool secondInTray = false;
  int number = 0;
  int type = kProgram;
  int mainShows = kShowsNothing;
  int secondShows = kShowsNothing;
  Told firstTold;
  Told secondTold;
  std::wstring tip;
  win::HICON buddyPicture = nullptr;
  win::NOTIFYICONDATA first;
  win::HICON customPicture = nullptr;  // nothing sets it
  win::NOTIFYICONDATA second;
  RVHandle server;
  std::wstring fileName;  // the icon plug-in file last read
  IconPictureSet pictures;
  IconGrid work = IconPictureSet::Transparent();
  std::shared_ptr<BuddyFlash> flash;  // stopped before the record goes
};
