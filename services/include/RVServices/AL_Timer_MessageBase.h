// The reference-counted object a timer posts as its message's wParam. Derived
// classes carry the payload (a server's handle, for instance).
//
// The timer holds one reference while it lives and takes one more for every
// message it posts; the receiver of a timer message calls Release on the
// object once it has handled the message, so a message still queued when its
// timer is deleted finds its object alive. The last Release deletes it.
#pragma once

#include "RVServices/RVExport.h"
#include "RVServices/RVResult.h"

#include <mutex>

class RVSERVICES_API AL_Timer_MessageBase {
 public:
  AL_Timer_MessageBase(const AL_Timer_MessageBase&) = delete;
  AL_Timer_MessageBase& operator=(const AL_Timer_MessageBase&) = delete;

  RVRESULT Retain();
  RVRESULT Release();

 protected:
  AL_Timer_MessageBase();
  virtual ~AL_Timer_MessageBase();

 private:
  int m_count = 0;
  std::mutex m_lock;
};
