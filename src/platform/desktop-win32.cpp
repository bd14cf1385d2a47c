#include <objbase.h>
#include <shellapi.h>

#include "platform/desktop.h"
#include "platform/win32_internal.h"

namespace zorel::platform {
namespace {

// The shell may hand the request to COM objects (and, for old
// registrations, to DDE), so it wants COM set up on the calling thread:
// the status window calls from the main thread, the browser opener from
// its own.
class ComForThisThread {
 public:
  ComForThisThread()
      : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComForThisThread() {
    // S_FALSE (already set up the same way) needs its balancing call too;
    // a thread set up otherwise (RPC_E_CHANGED_MODE) is left as it was.
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComForThisThread(const ComForThisThread&) = delete;
  ComForThisThread& operator=(const ComForThisThread&) = delete;

 private:
  HRESULT hr_;
};

// The "open" verb: the default browser for a URL, the associated
// application for a document.
bool shell_open(const wchar_t* target) {
  ComForThisThread com;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // NOASYNC: the browser opener's thread ends right after this call, and
  // the shell must not be left with work still to do on it. FLAG_NO_UI:
  // a failure is reported to the caller, who has a fallback (the manual
  // opens in the browser instead), not to the user in a box.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = target;
  info.nShow = SW_SHOWNORMAL;
  const BOOL ok = ShellExecuteExW(&info);
  return ok && reinterpret_cast<INT_PTR>(info.hInstApp) > 32;
}

}  // namespace

bool open_url(const std::string& url, bool /*new_tab*/) {
  // The shell's "open" verb takes no new-tab hint: the default browser
  // decides, and every browser in common use opens a URL handed to it from
  // outside in a new tab of its current window anyway.
  return shell_open(win32::widen(url).c_str());
}

bool has_desktop() {
  HWINSTA station = GetProcessWindowStation();
  USEROBJECTFLAGS flags{};
  if (!station || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr)) return false;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

void allow_foreground(int pid) {
  if (pid > 0) AllowSetForegroundWindow(static_cast<DWORD>(pid));
}

bool open_document(const std::filesystem::path& path) { return shell_open(path.c_str()); }

}  // namespace zorel::platform
