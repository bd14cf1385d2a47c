// Task Scheduler 2.0 through COM: its HRESULTs tell a task that does not
// exist from a refused right without reading any localized text, and the
// definition goes over as a string, with no file left in a temporary folder.
#define SECURITY_WIN32
#include <windows.h>
#include <oleauto.h>
#include <security.h>
#include <sddl.h>
#include <taskschd.h>

#include <string>
#include <system_error>
#include <vector>

#include "platform/task_scheduler.h"
#include "platform/win32_internal.h"

namespace zorel::platform {
namespace {

std::system_error com_error(const std::string& what, HRESULT hr) {
  return win32::last_error(what, static_cast<DWORD>(hr));
}

// One reference to a COM object, released when it goes out of scope.
template <typename T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (p) p->Release();
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
};

struct Bstr {
  BSTR b;
  explicit Bstr(const std::string& utf8) : b(SysAllocString(win32::widen(utf8).c_str())) {
    if (!b) throw com_error("sin memoria para el programador de tareas", E_OUTOFMEMORY);
  }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(b); }
};

// COM for this thread for as long as the scheduler is used. A thread that
// already runs COM in the other model can still make the calls.
class ComScope {
 public:
  ComScope() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) throw com_error("no se pudo iniciar COM", hr);
    owned_ = SUCCEEDED(hr);
    // The scheduler impersonates its caller. A process sets this once; a
    // process that already did keeps its own (RPC_E_TOO_LATE).
    CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY,
                         RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, 0, nullptr);
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (owned_) CoUninitialize();
  }

 private:
  bool owned_ = false;
};

// The scheduler's root folder on this machine, as the running user.
void open_root_folder(Ref<ITaskFolder>& folder) {
  Ref<ITaskService> service;
  HRESULT hr = CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                reinterpret_cast<void**>(service.out()));
  if (FAILED(hr)) throw com_error("no se pudo abrir el programador de tareas", hr);
  VARIANT none;
  VariantInit(&none);
  hr = service->Connect(none, none, none, none);
  if (FAILED(hr)) throw com_error("no se pudo conectar con el programador de tareas", hr);
  Bstr root("\\");
  hr = service->GetFolder(root.b, folder.out());
  if (FAILED(hr)) throw com_error("no se pudo abrir la carpeta de tareas", hr);
}

// The running user's security identifier, from the process token.
class ProcessUser {
 public:
  ProcessUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
      throw win32::last_error("no se pudo determinar el usuario");
    win32::Handle owned(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    buffer_.resize(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer_.data(), size, &size))
      throw win32::last_error("no se pudo determinar el usuario");
  }
  PSID sid() const { return reinterpret_cast<const TOKEN_USER*>(buffer_.data())->User.Sid; }

 private:
  std::vector<BYTE> buffer_;
};

std::string sid_text(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) throw win32::last_error("no se pudo determinar el usuario");
  std::string out = win32::narrow(text);
  LocalFree(text);
  return out;
}

const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

class SystemScheduler final : public TaskScheduler {
 public:
  std::string user_sid() override { return sid_text(ProcessUser().sid()); }

  std::int32_t register_task(const std::string& name, const std::string& definition) override {
    ComScope com;
    Ref<ITaskFolder> folder;
    open_root_folder(folder);
    Bstr path(name), xml(definition);
    // No account or password here: the definition's principal names the
    // user, who runs it with the token of the interactive logon.
    VARIANT none;
    VariantInit(&none);
    Ref<IRegisteredTask> task;
    const HRESULT hr = folder->RegisterTask(path.b, xml.b, TASK_CREATE_OR_UPDATE, none, none,
                                            TASK_LOGON_INTERACTIVE_TOKEN, none, task.out());
    if (FAILED(hr)) throw com_error("el programador de tareas rechazó la tarea", hr);
    return static_cast<std::int32_t>(hr);
  }

  TaskAnswer delete_task(const std::string& name) override {
    ComScope com;
    Ref<ITaskFolder> folder;
    open_root_folder(folder);
    Bstr path(name);
    const HRESULT hr = folder->DeleteTask(path.b, 0);
    if (hr == kNotFound) return TaskAnswer::kNotFound;
    if (hr == E_ACCESSDENIED) return TaskAnswer::kAccessDenied;
    if (FAILED(hr)) throw com_error("no se pudo quitar la tarea", hr);
    return TaskAnswer::kDone;
  }

  TaskOwner task_owner(const std::string& name) override {
    ComScope com;
    Ref<ITaskFolder> folder;
    open_root_folder(folder);
    Bstr path(name);
    Ref<IRegisteredTask> task;
    HRESULT hr = folder->GetTask(path.b, task.out());
    if (hr == kNotFound) return {TaskAnswer::kNotFound};
    if (hr == E_ACCESSDENIED) return {TaskAnswer::kAccessDenied};
    if (FAILED(hr)) throw com_error("no se pudo leer la tarea", hr);
    Ref<ITaskDefinition> definition;
    hr = task->get_Definition(definition.out());
    if (hr == E_ACCESSDENIED) return {TaskAnswer::kAccessDenied};
    if (FAILED(hr)) throw com_error("no se pudo leer la tarea", hr);
    Ref<IPrincipal> principal;
    hr = definition->get_Principal(principal.out());
    if (FAILED(hr)) throw com_error("no se pudo leer la tarea", hr);
    BSTR user = nullptr;
    hr = principal->get_UserId(&user);
    // A scheduler that cannot tell (Wine's has no UserId) leaves the task
    // to nobody, like a principal that names no user (a group).
    if (hr == E_NOTIMPL) return {TaskAnswer::kDone, false};
    if (FAILED(hr)) throw com_error("no se pudo leer la tarea", hr);
    const std::wstring user_id = user ? std::wstring(user, SysStringLen(user)) : std::wstring();
    SysFreeString(user);
    return {TaskAnswer::kDone, !user_id.empty() && win32::names_running_user(user_id)};
  }
};

}  // namespace

namespace win32 {

bool names_running_user(const std::wstring& user_id) {
  const ProcessUser me;
  PSID sid = nullptr;
  if (ConvertStringSidToSidW(user_id.c_str(), &sid)) {
    const bool same = EqualSid(sid, me.sid());
    LocalFree(sid);
    return same;
  }
  std::vector<BYTE> found(SECURITY_MAX_SID_SIZE);
  DWORD found_size = static_cast<DWORD>(found.size());
  std::wstring domain(256, L'\0');
  DWORD domain_size = static_cast<DWORD>(domain.size());
  SID_NAME_USE use;
  if (LookupAccountNameW(nullptr, user_id.c_str(), found.data(), &found_size, domain.data(), &domain_size, &use))
    return EqualSid(found.data(), me.sid());
  // The account's name cannot be looked up (a domain out of reach): the
  // name older versions wrote is the one the system gives this user.
  std::wstring mine(256, L'\0');
  ULONG size = static_cast<ULONG>(mine.size());
  if (!GetUserNameExW(NameSamCompatible, mine.data(), &size)) return false;
  mine.resize(size);
  return CompareStringOrdinal(user_id.c_str(), -1, mine.c_str(), -1, TRUE) == CSTR_EQUAL;
}

}  // namespace win32

TaskScheduler& system_task_scheduler() {
  static SystemScheduler scheduler;
  return scheduler;
}

bool scheduled_task_exists(const std::string& name) {
  ComScope com;
  Ref<ITaskFolder> folder;
  open_root_folder(folder);
  Bstr path(name);
  Ref<IRegisteredTask> task;
  const HRESULT hr = folder->GetTask(path.b, task.out());
  if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND))
    return false;
  if (FAILED(hr)) throw com_error("no se pudo consultar la tarea", hr);
  return true;
}

}  // namespace zorel::platform
