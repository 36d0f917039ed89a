// libRVServices.so is built with hidden visibility: only what carries
// RVSERVICES_API is exported. RV_TEST_EXPORT marks internals that tests reach.
#pragma once

#define RVSERVICES_API __attribute__((visibility("default")))
#define RV_TEST_EXPORT __attribute__((visibility("default")))
