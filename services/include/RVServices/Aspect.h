// A topic of a Subject: an identity token. Each default-made aspect is a new
// topic (numbered from 1, wrapping after 65535); copies denote the same topic.
#pragma once

#include "RVServices/RVExport.h"

class RVSERVICES_API Aspect {
 public:
  Aspect();
  Aspect(const Aspect& other) = default;
  Aspect& operator=(const Aspect& other) = default;
  virtual ~Aspect();

  unsigned short GetID() const { return m_id; }

 private:
  unsigned short m_id;
};

RVSERVICES_API bool operator==(const Aspect& a, const Aspect& b);
RVSERVICES_API bool operator!=(const Aspect& a, const Aspect& b);
RVSERVICES_API bool operator<(const Aspect& a, const Aspect& b);
RVSERVICES_API bool operator<=(const Aspect& a, const Aspect& b);
RVSERVICES_API bool operator>(const Aspect& a, const Aspect& b);
RVSERVICES_API bool operator>=(const Aspect& a, const Aspect& b);
