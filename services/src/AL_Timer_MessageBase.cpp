#include "RVServices/AL_Timer_MessageBase.h"

AL_Timer_MessageBase::AL_Timer_MessageBase() = default;
AL_Timer_MessageBase::~AL_Timer_MessageBase() = default;

RVRESULT AL_Timer_MessageBase::Retain() {
  std::lock_guard<std::mutex> guard(m_lock);
  ++m_count;
  return RV_OK;
}

RVRESULT AL_Timer_MessageBase::Release() {
  bool last;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    last = --m_count == 0;
  }
  // The mutex is no longer needed: nobody else holds a reference.
  if (last) delete this;
  return RV_OK;
}
