// The launcher's entry point: the flags and the order of a start.
#ifndef ZOREL_LAUNCHER_START_SEQUENCE_H_
#define ZOREL_LAUNCHER_START_SEQUENCE_H_

#include <string>
#include <vector>

namespace zorel {

/// Runs the launcher with its arguments (without the program's own path)
/// and returns the exit code.
int main(const std::vector<std::string>& args);

}  // namespace zorel

#endif  // ZOREL_LAUNCHER_START_SEQUENCE_H_
