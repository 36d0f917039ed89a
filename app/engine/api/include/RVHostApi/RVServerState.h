// The state value of a server's live data besides a user count.
#pragma once

// The server answered but gave no user count.
constexpr int RV_STATE_UP = -2;
// The server did not answer.
constexpr int RV_STATE_DOWN = -3;
