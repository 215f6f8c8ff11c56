// Packs a corpus with `build_archive`, the same code path as a collection, and prints how long
// the archive step took and the process's peak memory. With "remove" it then removes the
// folder, as a collection does with its staging folder, and prints how long that took; with
// "mask" every entry is masked as a collection masks it, with this machine's values harvested
// (before the clock starts) and a key of its own:
//   vkt-bench-archive <staging folder> <archive> <threads> [remove | mask]
// The staging folder holds the reports; a target's profile folder is its "AppData_" + name,
// listed first and read from where it lies, as a collection does. No target is "installed", so
// the registry is not read.
#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <array>
#include <memory>

#include "collector/archive_build.h"
#include "collector/entry_masking.h"
#include "collector/privacy_harvest.h"
#include "platform/interactive_user.h"
#include "privacy/pseudonyms.h"
#include "seal/primitives.h"
#include "collector/listed_files.h"
#include "collector/target_table.h"
#include "platform/files.h"
#include "platform/utf.h"

int wmain(int argc, wchar_t** argv) {
  const bool remove = argc == 5 && std::wstring_view(argv[4]) == L"remove";
  const bool mask = argc == 5 && std::wstring_view(argv[4]) == L"mask";
  if (argc != 4 && !remove && !mask) {
    std::fprintf(stderr, "usage: vkt-bench-archive <staging> <archive> <threads> [remove | mask]\n");
    return 2;
  }
  std::shared_ptr<vkt::EntryMasking> masking;
  if (mask) {
    const auto values = vkt::harvest_personal_values({{vkt::platform::to_utf16(vkt::platform::process_user_name())}, {}});
    std::array<unsigned char, vkt::privacy::key_size> key{};
    vkt::seal::random_bytes(key);
    auto masker = vkt::privacy::Masker::create(values, key);
    if (!masker) return 1;
    masking = std::make_shared<vkt::EntryMasking>(std::move(*masker));
  }
  const unsigned threads = static_cast<unsigned>(std::wcstoul(argv[3], nullptr, 10));
  const std::vector<vkt::InstalledSoftware> installed;
  const vkt::TargetTable targets = vkt::make_target_table();
  std::vector<std::string> issues;

  const auto start = std::chrono::steady_clock::now();
  vkt::ProfileListing profiles;
  for (const auto& [key, target] : targets) {
    const auto folder = std::filesystem::path(argv[1]) / vkt::platform::to_path("AppData_" + target.name);
    if (!vkt::platform::is_directory(folder)) continue;
    auto listed = vkt::list_files(folder);
    if (!listed) {
      std::fprintf(stderr, "vkt-bench-archive: %s\n", listed.error().text.c_str());
      return 1;
    }
    profiles.emplace(target.name, std::move(*listed));
  }
  const auto built =
      vkt::build_archive({argv[2], argv[1], installed, targets, issues, {}, {}, {}, std::move(profiles), {}, masking},
                         vkt::PackingOptions{.threads = threads});
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!built) {
    std::fprintf(stderr, "vkt-bench-archive: %s\n", built.error().text.c_str());
    return 1;
  }
  if (remove) {
    const auto removing = std::chrono::steady_clock::now();
    if (auto removed = vkt::platform::remove_tree(argv[1]); !removed) {
      std::fprintf(stderr, "vkt-bench-archive: %s\n", removed.error().text.c_str());
      return 1;
    }
    const std::chrono::duration<double> removal = std::chrono::steady_clock::now() - removing;
    std::printf("remove_seconds %.3f ", removal.count());
  }
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
  std::printf("seconds %.3f peak_working_set %llu peak_private %llu\n", took.count(),
              static_cast<unsigned long long>(memory.PeakWorkingSetSize),
              static_cast<unsigned long long>(memory.PeakPagefileUsage));
  return 0;
}
