// The object a server's refresh timer posts: the server's handle and its
// index hint, which each tick corrects in place as earlier servers go.
#pragma once

#include "RVServices/AL_Timer_MessageBase.h"
#include "RVServices/RVHandle.h"

class CTimerInfoMsg : public AL_Timer_MessageBase {
 public:
  CTimerInfoMsg(const RVHandle& server, int index) : m_server(server), m_index(index) {}

  RVHandle m_server;
  int m_index;

 protected:
  ~CTimerInfoMsg() override = default;
};
