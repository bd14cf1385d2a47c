// How long a start waits when no organism runs, beside the physical floor
// of the same work.
//
// The floor is what no launcher can go below: one plain blocking connect to
// each of the 98 ports of the band (refused at once on the loopback, three
// system calls each) and one spawn of a program that ends at once. The start
// is discovery over the whole band, then the same spawn. Both are run in
// turns, so that a busy machine slows them alike.
//
//     discovery_bench [RUNS] [PROGRAM]     side by side, PROGRAM /bin/true
//     discovery_bench floor [PROGRAM]      one floor run, then exit
//     discovery_bench start [PROGRAM]      one start run, then exit
//
// The last two forms are for timing whole processes (bench/start_bench.py)
// and for counting system calls with `strace -c -f`.
//
// Run it where nothing serves on 9100-9199; it says so when something does.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "platform/child_process.h"
#include "platform/env.h"
#include "presence/port_constants.h"
#include "presence/probe.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Millis = std::chrono::duration<double, std::milli>;
using namespace std::chrono_literals;

template <typename F>
double time_ms(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return Millis(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

void report(const char* what, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  std::printf("%-44s runs %3zu  min %8.3f ms  median %8.3f ms  max %8.3f ms\n", what,
              samples.size(), samples.front(), samples[samples.size() / 2], samples.back());
}

std::vector<long long> band_without_reserved() {
  std::vector<long long> ports;
  for (long long port = zorel::PORT_BAND_START;
       port < zorel::PORT_BAND_START + zorel::PORT_BAND_SPAN; ++port) {
    if (!zorel::is_reserved_port(port)) ports.push_back(port);
  }
  return ports;
}

// A plain blocking connect: socket, connect, close. On the loopback a port
// where nothing listens refuses at once, so nothing here needs a limit.
int bare_connects(const std::vector<long long>& ports) {
  asio::io_context io(1);
  int open = 0;
  for (const long long port : ports) {
    tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)), ec);
    if (!ec) ++open;
  }
  return open;
}

void spawn_and_wait(const std::string& program) {
  zorel::platform::SpawnOptions options;
  options.program = program;
  options.working_dir = ".";
  options.env = zorel::platform::current_env();
  zorel::platform::spawn(options)->wait(std::nullopt);
}

void floor_run(const std::vector<long long>& ports, const std::string& program) {
  bare_connects(ports);
  spawn_and_wait(program);
}

void start_run(const std::string& program) {
  zorel::discover_running_port();
  spawn_and_wait(program);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<long long> ports = band_without_reserved();
  if (argc > 1 && (std::strcmp(argv[1], "floor") == 0 || std::strcmp(argv[1], "start") == 0)) {
    const std::string program = argc > 2 ? argv[2] : "/bin/true";
    if (argv[1][0] == 'f') {
      floor_run(ports, program);
    } else {
      start_run(program);
    }
    return 0;
  }

  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const std::string program = argc > 2 ? argv[2] : "/bin/true";

  for (const long long port : ports) {
    if (zorel::port_open("127.0.0.1", port, 200ms)) {
      std::printf("port %lld is in use: the figures below include a real answer\n", port);
    }
  }

  std::vector<double> bare, discovery, spawn, floor, start;
  std::optional<long long> found;
  for (int i = 0; i < runs; ++i) {
    bare.push_back(time_ms([&] { bare_connects(ports); }));
    discovery.push_back(time_ms([&found] { found = zorel::discover_running_port(); }));
    spawn.push_back(time_ms([&] { spawn_and_wait(program); }));
    floor.push_back(time_ms([&] { floor_run(ports, program); }));
    start.push_back(time_ms([&] { start_run(program); }));
  }
  report("98 bare connects (floor of discovery)", bare);
  report("discover_running_port(), empty band", discovery);
  report("spawn and wait", spawn);
  report("floor: bare connects + spawn", floor);
  report("start: discovery + spawn", start);
  std::printf("discovery / bare connects: %.2f    start / floor: %.2f (medians)\n",
              median(discovery) / median(bare), median(start) / median(floor));
  if (found) std::printf("an organism answered on %lld\n", *found);

  std::vector<double> probe;
  for (int i = 0; i < runs; ++i) {
    probe.push_back(time_ms([] { zorel::http_ready(9199, 800ms); }));
  }
  report("http_ready(9199) on a closed port", probe);
  return 0;
}
