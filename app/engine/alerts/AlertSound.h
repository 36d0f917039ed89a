// The sound alert: a change of state plays the wave file chosen for it
// (server down, server up, player joined, player left). Buddy sounds are
// the server manager's, after buddy matching.
//
// A state is a number of players or a negative state (ChooseSound): from 5
// players to -2 (down) plays the down sound, from -3 to 3 the joined sound.
#pragma once

#include "servers/IAlert.h"

#include <string>

class RVSettings;

class AlertSound final : public IAlert {
 public:
  void Fire(int oldState, int newState, IManagedSettings* settings, IManagedData* data) override;
  void SetPlugin(IManagedPlugin*) override {}

  // The file for that change (empty: none), read under the caller's lock.
  static std::wstring ChooseSound(int oldState, int newState, const RVSettings& settings);
};
