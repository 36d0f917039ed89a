// The one way from the program into a plug-in file's code: the call is
// marked as the file's (PluginCode: a crash in it is blamed on the file)
// and, when it is one of the start's, watched for a hang (PluginLoadMark:
// past its bound the file is refused and the program starts again without
// it). The watch comes first, so that a thread it starts is not the file's.
#pragma once

#include "plugins/PluginCode.h"
#include "plugins/PluginLoadMark.h"

#include <string>

class PluginGate {
 public:
  PluginGate(int file, const std::string& path, PluginCode::Place place) : m_watch(path, place), m_call(file, place) {}
  PluginGate(const PluginGate&) = delete;
  PluginGate& operator=(const PluginGate&) = delete;

 private:
  PluginLoadMark::Watch m_watch;
  PluginCode::Call m_call;
};
