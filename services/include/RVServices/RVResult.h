// Result codes of the services library and of the host's interfaces.
#pragma once

enum RVRESULT : int {
  RV_OK = 1,
  RV_FAIL = 0,
  RV_OUT_OF_RANGE = -2,
  RV_OUT_OF_MEMORY = -3,
  RV_LOCKED = -4,
  RV_PLUGIN_ERROR = -5,
  RV_NOT_FOUND = -6,
  RV_NOT_INITIALIZED = -7,
};
