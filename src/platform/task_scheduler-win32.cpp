// Task Scheduler 2.0 through COM: its HRESULTs tell a task that does not
// exist from a refused right without reading any localized text, and the
// definition goes over as a string, with no file left in a temporary folder.
#define SECURITY_WIN32
#include <windows.h>
#include <oleauto.h>
#include <security.h>
#include <taskschd.h>

#include <string>
#include <system_error>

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

}  // namespace

std::string scheduler_account() {
  std::wstring buf(256, L'\0');
  for (;;) {
    ULONG size = static_cast<ULONG>(buf.size());
    if (GetUserNameExW(NameSamCompatible, buf.data(), &size)) {
      buf.resize(size);
      return win32::narrow(buf);
    }
    const DWORD err = GetLastError();
    // On ERROR_MORE_DATA the size needed, terminator included, came back.
    if (err != ERROR_MORE_DATA || size <= buf.size()) throw win32::last_error("no se pudo determinar el usuario", err);
    buf.resize(size);
  }
}

void register_scheduled_task(const std::string& name, const std::string& definition) {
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
}

bool delete_scheduled_task(const std::string& name) {
  ComScope com;
  Ref<ITaskFolder> folder;
  open_root_folder(folder);
  Bstr path(name);
  const HRESULT hr = folder->DeleteTask(path.b, 0);
  if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return false;
  if (FAILED(hr)) throw com_error("no se pudo quitar la tarea", hr);
  return true;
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
