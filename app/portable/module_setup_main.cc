// module-setup: the installer on this machine's files, a hive file standing
// in for the registry and the terminal standing in for the window.
#include <string>
#include <vector>

#include "app/portable/portable_host.h"
#include "app/program.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  PortableHost host(args, MODULE_SETUP_DEFAULT_HIVE);
  return RunProgram(host, args);
}
