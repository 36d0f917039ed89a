// Resource ids the host reads from a plug-in library. A missing string reads
// as empty; the name and the GUID are required.
#pragma once

enum RVPluginStringId : unsigned {
  IDS_PLUGIN_NAME = 1,
  IDS_PLUGIN_VERSION = 2,
  IDS_PLUGIN_GUID = 3,
  // Decimal digits only; anything else means no default port.
  IDS_PLUGIN_DEFAULTPORT = 4,
  IDS_PLUGIN_INTERFACEVERSION = 6,
  IDS_PLUGIN_NOTICE = 9,
  // Caption of the auxiliary status field ("Map").
  IDS_PLUGIN_AUXCAPTION = 20,
  // Credit lines 1 to 4 are 40 to 43.
  IDS_PLUGIN_CREDITS = 40,
};

// The plug-in's icon.
constexpr unsigned IDI_PLUGIN_ICON = 120;
