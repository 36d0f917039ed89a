// The layer's list of modules, shared by module.cpp and resource.cpp.
#pragma once

#include "win/resource.h"
#include "win/types.h"

namespace win::detail {

// The module's resource table, or null (a null module is the program). `generation` changes whenever the
// module is loaded anew, so that cached data of an earlier load is not reused.
const ResourceTable* ModuleResources(HMODULE module, unsigned* generation);

}  // namespace win::detail
