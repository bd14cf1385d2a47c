// Shared between the Windows siblings of the platform layer: UTF-16 exists
// only here, at the boundary with the system.
#ifndef ZOREL_PLATFORM_WIN32_INTERNAL_H_
#define ZOREL_PLATFORM_WIN32_INTERNAL_H_

#include <windows.h>

#include <string>
#include <vector>
#include <string_view>
#include <system_error>

namespace zorel::platform::win32 {

/// UTF-8 to UTF-16; ill-formed input becomes U+FFFD.
std::wstring widen(std::string_view s);
/// UTF-16 to UTF-8; lone surrogates become U+FFFD.
std::string narrow(std::wstring_view s);

/// Windows error codes with the system's messages in UTF-8.
const std::error_category& utf8_system_category();

/// A system_error for GetLastError() (or `code`), carrying the system's own
/// message text in UTF-8.
std::system_error last_error(const std::string& what, DWORD code = GetLastError());

/// Whether a scheduled task principal's UserId, a security identifier or
/// an account name ("EQUIPO\\usuario", "usuario"), is the running user.
bool names_running_user(const std::wstring& user_id);

/// Set when the user interrupts the launcher (Ctrl+C, console close);
/// manual-reset, so every later wait sees it. Null before
/// install_interrupt_handler().
HANDLE interrupt_event();

/// Closes a handle when it goes out of scope.
struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  explicit Handle(HANDLE handle) : h(handle) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& o) noexcept : h(o.h) { o.h = nullptr; }
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      h = o.h;
      o.h = nullptr;
    }
    return *this;
  }
  void reset() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
  }
  explicit operator bool() const { return h && h != INVALID_HANDLE_VALUE; }
};


// Makes exactly the given handles, and no other inheritable handle of the
// launcher, reach the child. An empty list needs no attribute at all (the
// child then inherits nothing).
class InheritList {
 public:
  explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    if (handles_.empty()) return;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      error_ = GetLastError();
      return;
    }
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      error_ = GetLastError();
      DeleteProcThreadAttributeList(list);
      return;
    }
    list_ = list;
  }
  ~InheritList() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;

  bool ok() const { return error_ == ERROR_SUCCESS; }
  DWORD error() const { return error_; }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  DWORD error_ = ERROR_SUCCESS;
};

}  // namespace zorel::platform::win32

#endif  // ZOREL_PLATFORM_WIN32_INTERNAL_H_
