#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <climits>

#include "platform/random.h"
#include "platform/win32_internal.h"

namespace zorel::platform {
namespace {

// BCrypt reports an NTSTATUS; the system's own message belongs to the
// matching Windows error code, which ntdll translates. Looked up at run
// time, so nothing more has to be linked.
DWORD status_to_error(NTSTATUS status) {
  using Translate = ULONG(WINAPI*)(NTSTATUS);
  if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
    if (auto translate = reinterpret_cast<Translate>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError"))))
      return translate(status);
  }
  return ERROR_GEN_FAILURE;
}

}  // namespace

void random_bytes(std::span<std::byte> out) {
  while (!out.empty()) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size(), ULONG_MAX));
    const NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), chunk,
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) throw win32::last_error("BCryptGenRandom", status_to_error(status));
    out = out.subspan(chunk);
  }
}

}  // namespace zorel::platform
