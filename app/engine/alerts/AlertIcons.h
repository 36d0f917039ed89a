// The tray-icon alert: after every check, the server's icon shows the down
// or up picture or its number of users, or is hidden, as the server's icon
// settings say, and flashes while a buddy is on the server.
#pragma once

#include "servers/IAlert.h"

class AlertIcons final : public IAlert {
 public:
  void Fire(int oldState, int newState, IManagedSettings* settings, IManagedData* data) override;
  void SetPlugin(IManagedPlugin*) override {}
};
