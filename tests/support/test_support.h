#pragma once
// Helpers shared by the tests: a scratch folder per test, environment variables set for one
// test, HKEY_LOCAL_MACHINE redirected to a scratch key, and registry values to fill it with.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_handle.h"

namespace vkt::test {

namespace fs = std::filesystem;

// A fresh folder under the temporary folder, deleted (without following links) afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& relative) const { return path_ / relative; }

 private:
  fs::path path_;
};

// Sets (or, with nullopt, removes) an environment variable until the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string_view name, std::optional<std::wstring> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::wstring name_;
  std::optional<std::wstring> old_;
};

// APPDATA, LOCALAPPDATA and PROGRAMDATA pointed at "roaming", "local" and "programdata" below
// `root` until the end of the scope.
class ScopedDataFolders {
 public:
  explicit ScopedDataFolders(const fs::path& root)
      : appdata_("APPDATA", (root / L"roaming").wstring()),
        local_("LOCALAPPDATA", (root / L"local").wstring()),
        programdata_("PROGRAMDATA", (root / L"programdata").wstring()) {}

 private:
  ScopedEnv appdata_, local_, programdata_;
};

// While alive, HKEY_LOCAL_MACHINE of this process is a fresh scratch key under HKCU.
class ScopedHklmOverride {
 public:
  ScopedHklmOverride();
  ~ScopedHklmOverride();
  ScopedHklmOverride(const ScopedHklmOverride&) = delete;
  ScopedHklmOverride& operator=(const ScopedHklmOverride&) = delete;

 private:
  std::wstring scratch_path_;
  platform::unique_hkey scratch_;
};

// Creates the key (and its parents) under HKEY_LOCAL_MACHINE as currently mapped.
void create_key(std::wstring_view path);
void set_string(std::wstring_view key, std::wstring_view name, std::wstring_view value, DWORD type = REG_SZ);
void set_multi_string(std::wstring_view key, std::wstring_view name, const std::vector<std::wstring>& values);
void set_dword(std::wstring_view key, std::wstring_view name, DWORD value);
// Denies the current user every access to the key, so opening it fails with error 5.
void deny_access(std::wstring_view key);

// Writes bytes to a file, creating parent folders.
void write_text(const fs::path& path, std::string_view bytes);
// Wine's Linux path of a Windows path (its own export); empty where there is none.
std::string unix_path(const fs::path& path);
std::string read_text(const fs::path& path);

// Whether the condition came true within the limit, asking again every few milliseconds.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Opens the file or folder so that no one else may open it at all, as another program may hold
// a database; none when that fails.
platform::unique_hfile lock_file(const fs::path& path);
// Opens the file for reading, writing and deleting the way a service may hold its log: others
// may open it too, but only if they share writing and deleting themselves.
platform::unique_hfile hold_open_for_writing(const fs::path& file);

}  // namespace vkt::test

namespace vkt::test {

// Sends this process's standard output to a file while alive; `text()` reads what arrived.
class CapturedStdout {
 public:
  CapturedStdout();
  ~CapturedStdout();
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;
  std::string text() const;
  // The lines written so far, without their line feeds and without colour sequences.
  std::vector<std::string> lines() const;

 private:
  TempDir dir_;
  platform::unique_hfile file_;
  HANDLE previous_ = INVALID_HANDLE_VALUE;
};

}  // namespace vkt::test
