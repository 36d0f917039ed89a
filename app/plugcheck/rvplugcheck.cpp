// rvplugcheck PARENT-PID FILE...: the trial loads of plug-in files (see
// PluginTrial.h).
#include "PluginTrial.h"

int main(int argc, char** argv) { return PluginTrial::Main(argc, argv); }
