// The receiver of one command's reply (the "Command in Progress" dialog):
// each reply line, then the end of the reply.
#pragma once

#include <string>

class IAdminResponse {
 public:
  virtual void AddResponseLineA(const char* line) = 0;
  virtual void AddResponseLineW(const std::wstring& line) = 0;
  virtual void OnResponseComplete() = 0;

 protected:
  ~IAdminResponse() = default;
};
