/*
 * Gives tests scratch folders, registry keys and files, and restores what they change when a scope
 * ends. The environment, the HKEY_LOCAL_MACHINE mapping and the standard output handle belong to
 * the whole process, so these scopes must nest, and other threads see the change too. The registry
 * helpers write to HKEY_LOCAL_MACHINE as it is mapped at that moment: a ScopedHklmOverride must be
 * alive first, or they reach the real registry.
 */
#include "support/test_support.h"

#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/known_folders.h"

namespace vkt::test {
namespace {

// The process ID separates programs running side by side, the tick count separates later runs that
// get the same ID, and the counter separates calls within one tick.
std::wstring unique_suffix() {
  static std::atomic<unsigned> counter{0};
  return std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(GetTickCount64()) + L"_" +
         std::to_wstring(counter++);
}

}  // namespace

TempDir::TempDir() {
  path_ = platform::temp_folder() / (L"vkt_test_" + unique_suffix());
  fs::create_directories(path_);
}

// The result is dropped, so a folder that cannot be removed does not fail the test.
TempDir::~TempDir() { (void)platform::remove_tree(path_); }

ScopedEnv::ScopedEnv(std::string_view name, std::optional<std::wstring> value) : name_(name.begin(), name.end()) {
  wchar_t buffer[32768];
  const DWORD n = GetEnvironmentVariableW(name_.c_str(), buffer, 32768);
  // A length of 0 comes from an absent variable as well as an empty one, so the last error is
  // asked. old_ stays unset for an absent one, and the destructor then removes the variable again.
  if (n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND) old_ = std::wstring(buffer, n);
  SetEnvironmentVariableW(name_.c_str(), value ? value->c_str() : nullptr);
}

ScopedEnv::~ScopedEnv() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }

ScopedHklmOverride::ScopedHklmOverride() {
  // The key lies under HKEY_CURRENT_USER, which a test can write without administrator rights.
  scratch_path_ = L"Software\\VKTToolsTests\\" + unique_suffix();
  if (RegCreateKeyExW(HKEY_CURRENT_USER, scratch_path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, scratch_.put(),
                      nullptr) != ERROR_SUCCESS)
    ADD_FAILURE() << "cannot create the scratch key";
  if (RegOverridePredefKey(HKEY_LOCAL_MACHINE, scratch_.get()) != ERROR_SUCCESS) ADD_FAILURE() << "cannot override HKLM";
}

ScopedHklmOverride::~ScopedHklmOverride() {
  // Undo the mapping first, so that HKEY_LOCAL_MACHINE no longer rests on the scratch key; then
  // close the handle and delete the tree by its path.
  RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
  scratch_.reset();
  RegDeleteTreeW(HKEY_CURRENT_USER, scratch_path_.c_str());
}

static platform::unique_hkey open_for_write(std::wstring_view path) {
  platform::unique_hkey key;
  const std::wstring p(path);
  // Creates the key with any missing parents, or opens it if it exists, so values can be added to
  // a key one call at a time.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, p.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr) !=
      ERROR_SUCCESS)
    ADD_FAILURE() << "cannot create key";
  return key;
}

void create_key(std::wstring_view path) { open_for_write(path); }

void set_string(std::wstring_view key, std::wstring_view name, std::wstring_view value, DWORD type) {
  const auto k = open_for_write(key);
  const std::wstring n(name), v(value);
  // The size is in bytes and includes the terminating null: "abc" takes 4 characters, 8 bytes.
  RegSetValueExW(k.get(), n.c_str(), 0, type, reinterpret_cast<const BYTE*>(v.c_str()),
                 static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
}

void set_multi_string(std::wstring_view key, std::wstring_view name, const std::vector<std::wstring>& values) {
  std::wstring data;
  // Each string ends in a null and one more ends the list: "a" and "bc" give 6 characters, 12
  // bytes. An empty string inside the list would look like its end to a reader.
  for (const auto& v : values) data += v + L'\0';
  data += L'\0';
  const auto k = open_for_write(key);
  const std::wstring n(name);
  RegSetValueExW(k.get(), n.c_str(), 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                 static_cast<DWORD>(data.size() * sizeof(wchar_t)));
}

void set_dword(std::wstring_view key, std::wstring_view name, DWORD value) {
  const auto k = open_for_write(key);
  const std::wstring n(name);
  RegSetValueExW(k.get(), n.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

void deny_access(std::wstring_view key) {
  // The key is opened before the denial is set, because afterwards this open would be refused as
  // well. Values must therefore be written before deny_access is called.
  const auto k = open_for_write(key);
  PSECURITY_DESCRIPTOR sd = nullptr;
  // Deny everyone everything: opening the key for reading then fails with error 5.
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(D;;KA;;;WD)", SDDL_REVISION_1, &sd, nullptr))
    ADD_FAILURE() << "cannot build the security descriptor";
  if (RegSetKeySecurity(k.get(), DACL_SECURITY_INFORMATION, sd) != ERROR_SUCCESS) ADD_FAILURE() << "cannot deny access";
  LocalFree(sd);
}

void write_text(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  // Binary mode keeps "\n" from becoming "\r\n", so the file holds exactly these bytes; earlier
  // content is replaced.
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_text(const fs::path& path) {
  // A file that is missing or cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is asked before the clock, so it gets at least one try even with a limit of
  // zero. A slow condition is not interrupted and can overrun the limit.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

platform::unique_hfile lock_file(const fs::path& path) {
  // Backup semantics open a folder too; for a file they change nothing without the privilege.
  return platform::unique_hfile(
      CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

platform::unique_hfile hold_open_for_writing(const fs::path& file) {
  return platform::unique_hfile(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace vkt::test

namespace vkt::test {

CapturedStdout::CapturedStdout() {
  // Read sharing lets `text` open the file while this handle is still writing to it.
  file_.reset(CreateFileW((dir_ / L"stdout.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  previous_ = GetStdHandle(STD_OUTPUT_HANDLE);
  // This reaches code that asks GetStdHandle from now on; the C runtime's own stdout keeps the
  // handle it started with.
  SetStdHandle(STD_OUTPUT_HANDLE, file_.get());
}

// The members go after this body in reverse order, so the file is closed before its folder is
// deleted.
CapturedStdout::~CapturedStdout() { SetStdHandle(STD_OUTPUT_HANDLE, previous_); }

std::string CapturedStdout::text() const { return read_text(dir_ / L"stdout.txt"); }

std::vector<std::string> CapturedStdout::lines() const {
  std::istringstream text(this->text());
  std::vector<std::string> lines;
  // Splits at line feeds only, so a carriage return stays in the line. In ESC "[31mok" the "m" is
  // at index 4, so 5 characters are erased and "ok" is left.
  for (std::string line; std::getline(text, line);) {
    // A colour sequence is ESC, "[", digits, "m".
    for (size_t at; (at = line.find('\x1b')) != std::string::npos;) line.erase(at, line.find('m', at) - at + 1);
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string unix_path(const fs::path& path) {
  using ToUnix = char*(CDECL*)(LPCWSTR);
  const auto to_unix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!to_unix) return {};
  char* text = to_unix(path.c_str());
  if (!text) return {};
  std::string result(text);
  // Wine allocates the text on the process heap, so it is freed there once it has been copied.
  HeapFree(GetProcessHeap(), 0, text);
  return result;
}

}  // namespace vkt::test
