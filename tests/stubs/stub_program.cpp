// A stand-in for a Windows program. It reads what to do from "<its own name>.stub" next to
// itself, one step per line:
//   out HEX [N]       write the bytes to standard output (N times)
//   err HEX [N]       write the bytes to standard error (N times)
//   write-arg I HEX   write the bytes into the file named by argument I
//   hold SHARE HEX    open the file whose path is the hex bytes (UTF-8) for reading and writing,
//                     letting others open it only with the FILE_SHARE_* bits in SHARE, and keep
//                     it open until the program ends; one it cannot open ends the program (3)
//   read-stdin        read standard input to its end, into "<name>.stdin"
//   sleep MS          wait
//   spawn NAME        start "NAME.exe" from the same folder with these standard handles and
//                     these arguments, and go on without waiting for it; its process ID goes
//                     into "NAME.pid"
//   write-pid         write its process ID into "<name>.pid"
//   nested-job NAME   start "NAME.exe" from the same folder, with these standard handles, in a job
//                     of its own (nested in any job this program is in), and wait for it to end
//   report-console    write "console window" or "no console window" into "<name>.console"
//   exit CODE         end with this exit code
// Every run first appends its arguments to "<name>.runs": one line, each argument as "x" + hex.
#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/stub_script.h"

namespace {

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string read_whole(HANDLE file) {
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  return bytes;
}

void write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

void append_to(const std::wstring& path, std::string_view bytes) {
  const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  write_all(file, bytes);
  CloseHandle(file);
}

void write_new(const std::wstring& path, std::string_view bytes) {
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  write_all(file, bytes);
  CloseHandle(file);
}

// What a program started from here gets: this program's own standard handles.
STARTUPINFOW with_own_handles() {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  return startup;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring base(self, length);
  base.erase(base.rfind(L'.'));

  std::string record;
  for (int i = 1; i < argc; ++i) record += (i > 1 ? " x" : "x") + vkt::test::to_hex(utf8(argv[i]));
  append_to(base + L".runs", record + "\n");

  const HANDLE script_file = CreateFileW((base + L".stub").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (script_file == INVALID_HANDLE_VALUE) return 99;
  std::istringstream script(read_whole(script_file));
  CloseHandle(script_file);

  for (std::string line; std::getline(script, line);) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "out" || verb == "err") {
      std::string hex;
      unsigned long times = 1;
      words >> hex >> times;
      const std::string bytes = vkt::test::from_hex(hex);
      const HANDLE target = GetStdHandle(verb == "out" ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
      for (unsigned long i = 0; i < times; ++i) write_all(target, bytes);
    } else if (verb == "write-arg") {
      int index = 0;
      std::string hex;
      words >> index >> hex;
      if (index < argc) write_new(argv[index], vkt::test::from_hex(hex));
    } else if (verb == "hold") {
      unsigned long share = 0;
      std::string hex;
      words >> share >> hex;
      // Left open on purpose: the handle goes when the process does. A file it cannot hold ends
      // the program at once, so whoever waits for its next output sees the failure.
      if (CreateFileW(wide(vkt::test::from_hex(hex)).c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr) == INVALID_HANDLE_VALUE)
        return 3;
    } else if (verb == "read-stdin") {
      append_to(base + L".stdin", read_whole(GetStdHandle(STD_INPUT_HANDLE)));
    } else if (verb == "spawn") {
      std::string name;
      words >> name;
      const std::wstring program = base.substr(0, base.rfind(L'\\') + 1) + std::wstring(name.begin(), name.end()) + L".exe";
      // The arguments as this program got them: whatever follows its own quoted name.
      const std::wstring_view own = GetCommandLineW();
      const size_t name_end = own.starts_with(L'"') ? own.find(L'"', 1) : own.find(L' ');
      const size_t rest = name_end == std::wstring_view::npos ? own.size() : name_end + own.starts_with(L'"');
      std::wstring line = L"\"" + program + L"\"" + std::wstring(own.substr(rest));
      STARTUPINFOW startup = with_own_handles();
      PROCESS_INFORMATION info{};
      if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
        write_new(program.substr(0, program.rfind(L'.')) + L".pid", std::to_string(info.dwProcessId));
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
      }
    } else if (verb == "nested-job") {
      // Like installers and browsers, which put what they start into jobs of their own: the
      // nested job's messages go to the ports of every job above it.
      std::string name;
      words >> name;
      const std::wstring program = base.substr(0, base.rfind(L'\\') + 1) + wide(name) + L".exe";
      std::wstring line = L"\"" + program + L"\"";
      STARTUPINFOW startup = with_own_handles();
      PROCESS_INFORMATION info{};
      const HANDLE job = CreateJobObjectW(nullptr, nullptr);
      if (!job || !CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                                  nullptr, &startup, &info))
        return 4;
      if (!AssignProcessToJobObject(job, info.hProcess)) return 5;
      ResumeThread(info.hThread);
      WaitForSingleObject(info.hProcess, INFINITE);
      CloseHandle(info.hThread);
      CloseHandle(info.hProcess);
      CloseHandle(job);
    } else if (verb == "write-pid") {
      write_new(base + L".pid", std::to_string(GetCurrentProcessId()));
    } else if (verb == "report-console") {
      write_new(base + L".console", GetConsoleWindow() ? "console window" : "no console window");
    } else if (verb == "sleep") {
      unsigned long ms = 0;
      words >> ms;
      Sleep(ms);
    } else if (verb == "exit") {
      unsigned long code = 0;
      words >> code;
      return static_cast<int>(code);
    }
  }
  return 0;
}
