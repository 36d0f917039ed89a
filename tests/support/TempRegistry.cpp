/*
 * Points RAVENSIGHT_REGISTRY at the fixture's file for its life, closing the registry store at
 * each switch.
 */
#include "support/TempRegistry.h"

#include "win/registry.h"

#include <cstdlib>

TempRegistry::TempRegistry() {
  setenv("RAVENSIGHT_REGISTRY", file().c_str(), 1);
  win::RegCloseStore();
}

TempRegistry::~TempRegistry() {
  win::RegCloseStore();
  unsetenv("RAVENSIGHT_REGISTRY");
}
