// The launcher's executable: turns the command line into main's call.
#include <string>
#include <vector>

#include "launcher/start_sequence.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  zorel::platform::prepare_process();
  std::vector<std::string> args(argv + 1, argv + argc);
  return zorel::main(args);
}
