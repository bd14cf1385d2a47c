// How long a start waits when no organism runs: discovery over the whole
// band with nothing listening, and one probe of a closed port.
//
// Run it where nothing serves on 9100-9199; it says so when something does.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "presence/port_constants.h"
#include "presence/probe.h"

namespace {

using Millis = std::chrono::duration<double, std::milli>;

template <typename F>
double time_ms(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return Millis(std::chrono::steady_clock::now() - start).count();
}

void report(const char* what, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  std::printf("%-40s runs %3zu  min %8.3f ms  median %8.3f ms  max %8.3f ms\n", what,
              samples.size(), samples.front(), samples[samples.size() / 2], samples.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;

  for (long long port = zorel::PORT_BAND_START;
       port < zorel::PORT_BAND_START + zorel::PORT_BAND_SPAN; ++port) {
    if (!zorel::is_reserved_port(port) && zorel::port_open("127.0.0.1", port, 0.2)) {
      std::printf("port %lld is in use: the figures below include a real answer\n", port);
    }
  }

  std::vector<double> discovery;
  std::optional<long long> found;
  for (int i = 0; i < runs; ++i) {
    discovery.push_back(time_ms([&found] { found = zorel::discover_running_port(); }));
  }
  report("discover_running_port(), empty band", discovery);
  if (found) std::printf("an organism answered on %lld\n", *found);

  std::vector<double> probe;
  for (int i = 0; i < runs; ++i) {
    probe.push_back(time_ms([] { zorel::http_ready(9199, 0.8); }));
  }
  report("http_ready(9199) on a closed port", probe);
  return 0;
}
