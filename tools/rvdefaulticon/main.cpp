// rvdefaulticon: writes the built-in icon plug-in "Default.rvi" into a folder
// at build time, so that the program finds it in its icons folder and
// never writes into its own folder.
//
//   rvdefaulticon <folder>
#include "icons/DefaultIconPlugin.h"

#include <iostream>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: rvdefaulticon <folder>\n";
    return 2;
  }
  if (!DefaultIconPlugin::Write(argv[1])) {
    std::cerr << "rvdefaulticon: error: cannot write Default.rvi into " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
