// One whole collection on a machine of the test's own, for whole_run_test.py to check from the
// outside: Kelvorne 3.4.1 installed in a scratch HKLM, its profile and install folder, the
// desktop and the temporary folder below ROOT, the Windows programs from ROOT\stubs with the
// given time limit for every program. Prints the run's last line as `vkt-collect --json` does.
//   whole_run_fixture ROOT LIMIT_SECONDS
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "collector/collection_run.h"
#include "platform/console.h"
#include "support/test_support.h"
#include "texts/texts.h"
#include "tools/run_summary.h"

namespace {

using namespace vkt;
namespace fs = std::filesystem;

std::shared_ptr<SystemServices> services_below(const fs::path& root, std::chrono::seconds limit) {
  auto services = std::make_shared<SystemServices>(*SystemServices::real());
  services->resolve_program = [stubs = root / L"stubs"](std::string_view program) {
    return stubs / (std::string(program) + ".exe");
  };
  services->command_limit = limit;
  services->desktop_folder = [desktop = root / L"Desktop"]() -> Result<fs::path> { return desktop; };
  services->event_log_folder = root / L"evtx";
  services->collection_mutex_name = L"VKTTools.WholeRun." + std::to_wstring(GetCurrentProcessId());
  return services;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: whole_run_fixture ROOT LIMIT_SECONDS\n", stderr);
    return 2;
  }
  const fs::path root = argv[1];
  test::ScopedHklmOverride hklm;
  test::ScopedDataFolders data_folders(root);
  fs::create_directories(root / L"local");  // the user's local application data keeps the masking map
  test::ScopedEnv tmp("TMP", (root / L"temp").wstring());
  test::ScopedEnv temp("TEMP", (root / L"temp").wstring());
  const std::wstring uninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KelvorneSetup";
  test::set_string(uninstall, L"DisplayName", L"Kelvorne");
  test::set_string(uninstall, L"DisplayVersion", L"3.4.1");
  test::set_string(L"SOFTWARE\\Kelvorne Maker", L"InstallLocation", (root / L"Kelvorne").wstring() + L"\\");

  CollectionRun run = CollectionRun::create(services_below(root, std::chrono::seconds(std::stoi(argv[2]))));
  std::optional<ArchiveSummary> summary;
  run.archive_written = [&summary](const ArchiveSummary& written) { summary = written; };
  auto [sender, receiver] = make_progress_channel();
  const auto outcome = run_worker(std::move(run), std::move(sender), "en", build_text_table());
  platform::StreamWriter(platform::StandardStream::output).write(closing_text(outcome, summary, OutputMode::json));
  return outcome ? 0 : 1;
}
