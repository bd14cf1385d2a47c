// A stand-in for the organism engine in the end-to-end runs of ZOREL.exe:
// it is copied as python\python.exe into the install root the runs lay out,
// so the launcher starts it exactly as it starts the embedded interpreter.
//
// It takes the entry script as its one argument, records what it was given
// (its arguments, working folder and whole environment) in
// %E2E_DIR%\engine-{pid}.txt, prints a few lines (they land in zorel.log)
// and serves as an organism on %QOR_PUERTO%: GET /estado answers as one, any
// other path gets a small page, and GET /e2e-salir/N ends it with code N
// (an organism that ends by itself while the launcher watches).
//
// Told by its environment:
//   E2E_ENGINE_EXIT=N     exit at once with code N (decimal, up to 4294967295)
//   E2E_ENGINE_DELAY=S    wait S seconds before listening
//   E2E_ENGINE_SILENT=1   never listen; run until stopped
#include <winsock2.h>
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>
#include <string_view>
#include <thread>

namespace {

std::string utf8(const wchar_t* s, int n = -1) {
  if (n == 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, s, n, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s, n, out.data(), size, nullptr, nullptr);
  if (n < 0 && !out.empty()) out.pop_back();  // the terminating NUL
  return out;
}

std::wstring env(const wchar_t* name) {
  wchar_t buf[32768];
  const DWORD n = GetEnvironmentVariableW(name, buf, 32768);
  return n > 0 && n < 32768 ? std::wstring(buf, n) : std::wstring();
}

void write_handle(HANDLE h, const std::string& text) {
  if (!h || h == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Python with PYTHONIOENCODING=utf-8 writes UTF-8 and, on Windows, CR LF.
void say(DWORD which, const std::string& line) { write_handle(GetStdHandle(which), line + "\r\n"); }

void record(int argc, wchar_t** argv) {
  std::string out;
  out += "argc=" + std::to_string(argc - 1) + "\n";
  for (int i = 1; i < argc; ++i) out += "arg=" + utf8(argv[i]) + "\n";
  wchar_t cwd[MAX_PATH * 4];
  GetCurrentDirectoryW(MAX_PATH * 4, cwd);
  out += "cwd=" + utf8(cwd) + "\n";
  out += "pid=" + std::to_string(GetCurrentProcessId()) + "\n";
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p; p += std::wcslen(p) + 1) {
    // The per-drive working folders ("=C:=C:\...") are no variables.
    if (*p == L'=') continue;
    out += "env=" + utf8(p) + "\n";
  }
  FreeEnvironmentStringsW(block);
  const std::wstring dir = env(L"E2E_DIR");
  if (dir.empty()) return;
  const std::wstring path = dir + L"\\engine-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
  const std::wstring tmp = path + L".tmp";
  HANDLE f = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  write_handle(f, out);
  CloseHandle(f);
  // Whole or not at all, for a reader that may look at any moment.
  MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

constexpr const char* kExitPath = "/e2e-salir/";

void answer(SOCKET s) {
  DWORD limit = 2000;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
  std::string request;
  char buf[2048];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const int n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    request.append(buf, static_cast<std::size_t>(n));
  }
  const auto first_blank = request.find(' ');
  const auto second_blank = request.find(' ', first_blank + 1);
  const std::string path = first_blank == std::string::npos || second_blank == std::string::npos
                               ? std::string()
                               : request.substr(first_blank + 1, second_blank - first_blank - 1);
  std::string type = "text/html; charset=utf-8";
  std::string body;
  if (path == "/estado") {
    type = "application/json";
    body = "{\"service\": \"zorel\", \"vivo\": true, \"nombre\": \"Animalito de prueba\"}";
  } else {
    body = "<!doctype html><title>Organismo de prueba</title><p>Organismo de prueba</p>";
  }
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: " + type +
                            "\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\nConnection: close\r\n\r\n" + body;
  send(s, reply.data(), static_cast<int>(reply.size()), 0);
  shutdown(s, SD_SEND);
  closesocket(s);
  if (path.starts_with(kExitPath)) {
    const std::string code = path.substr(std::string_view(kExitPath).size());
    say(STD_OUTPUT_HANDLE, "motor de prueba: termina con el código " + code);
    ExitProcess(static_cast<UINT>(std::strtoul(code.c_str(), nullptr, 10)));
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  record(argc, argv);
  const std::wstring port_text = env(L"QOR_PUERTO");
  say(STD_OUTPUT_HANDLE, "motor de prueba: arranca en el puerto " + utf8(port_text.c_str()) +
                             ", año señalado");
  say(STD_ERROR_HANDLE, "motor de prueba: aviso por la salida de errores");

  if (const std::wstring code = env(L"E2E_ENGINE_EXIT"); !code.empty()) {
    say(STD_OUTPUT_HANDLE, "motor de prueba: termina con el código " + utf8(code.c_str()));
    ExitProcess(static_cast<UINT>(std::wcstoul(code.c_str(), nullptr, 10)));
  }
  if (const std::wstring delay = env(L"E2E_ENGINE_DELAY"); !delay.empty())
    Sleep(static_cast<DWORD>(std::wcstod(delay.c_str(), nullptr) * 1000));
  if (env(L"E2E_ENGINE_SILENT") == L"1") {
    say(STD_OUTPUT_HANDLE, "motor de prueba: no atiende");
    for (;;) Sleep(INFINITE);
  }

  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 70;
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // As Python's HTTP server does: a restarted engine takes its port back
  // while the connections its predecessor closed still linger.
  BOOL yes = TRUE;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes),
             sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(std::wcstoul(port_text.c_str(), nullptr, 10)));
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 16) != 0) {
    say(STD_ERROR_HANDLE, "motor de prueba: el puerto está ocupado");
    return 71;
  }
  say(STD_OUTPUT_HANDLE, "motor de prueba: atiende en http://localhost:" +
                             utf8(port_text.c_str()) + "/");
  // Each connection on its own thread: the launcher's bare TCP tests send
  // nothing, and must not hold up the next request.
  for (;;) {
    SOCKET s = accept(listener, nullptr, nullptr);
    if (s != INVALID_SOCKET) std::thread(answer, s).detach();
  }
}
