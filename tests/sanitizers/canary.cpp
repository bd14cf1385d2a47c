// A program that commits one fault on purpose, named by its argument. Run
// under the same settings as every test of the sanitized build, it shows
// that those settings still catch each kind of fault in our own code: the
// suppressions name no frame of ours, and a finding ends the process with
// SIGABRT rather than an exit code a launcher test could take for its own.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Each fault sits in a function of its own, kept out of line, so that the
// report names it.
[[gnu::noinline]] void leak_a_block() {
  static char* volatile kept;
  kept = new char[64];
  std::memset(kept, 1, 64);
  kept = nullptr;
}

[[gnu::noinline]] int read_past_the_end(int index) {
  int* block = new int[4]();
  const int value = block[index];
  delete[] block;
  return value;
}

[[gnu::noinline]] int read_after_free() {
  int* block = new int[4]();
  delete[] block;
  return block[1];
}

[[gnu::noinline]] int overflow_a_signed_int(int value) { return value + 1; }

[[gnu::noinline]] long long cast_a_huge_double(double value) { return static_cast<long long>(value); }

}  // namespace

int main(int argc, char** argv) {
  const std::string fault = argc > 1 ? argv[1] : "";
  // Through volatile, so that the compiler cannot see the fault coming.
  volatile int four = 4, largest = INT_MAX;
  volatile double huge = 1e30;
  if (fault == "leak") {
    leak_a_block();
  } else if (fault == "heap_overflow") {
    std::printf("%d\n", read_past_the_end(four));
  } else if (fault == "use_after_free") {
    std::printf("%d\n", read_after_free());
  } else if (fault == "signed_overflow") {
    std::printf("%d\n", overflow_a_signed_int(largest));
  } else if (fault == "float_cast_overflow") {
    std::printf("%lld\n", cast_a_huge_double(huge));
  } else {
    std::fprintf(stderr, "unknown fault: %s\n", fault.c_str());
    return 2;
  }
  return 0;
}
