// The launcher's executable on Windows: the wide command line becomes UTF-8
// arguments for main's call.
#include <string>
#include <vector>

#include "launcher/start_sequence.h"
#include "platform/system.h"
#include "platform/win32_internal.h"

int wmain(int argc, wchar_t** argv) {
  zorel::platform::prepare_process();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(zorel::platform::win32::narrow(argv[i]));
  return zorel::main(args);
}
