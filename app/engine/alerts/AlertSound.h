// The sound alert: a change of state plays the wave file chosen for it
// (server down, server up, player joined, player left). Buddy sounds are
// the server manager's, after buddy matching.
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
