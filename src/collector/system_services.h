#pragma once
// What a collection needs from the machine besides plain platform calls, gathered in one place
// so that tests can replace exactly these: where the Windows programs are, how long they may run,
// the fixed waits, the user's folders, the folder dialog, the event log folder and the device tree.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collector/privacy_policy.h"
#include "collector/run_record.h"
#include "platform/error.h"
#include "platform/process.h"
#include "platform/unique_handle.h"

namespace vkt {

namespace platform {
class DeviceSource;
}
namespace privacy {
struct Value;
}
struct HarvestInput;

// The user at the machine, as the run serves them.
struct MachineUser {
  std::string name;    // "DOMAIN\name", for the log
  bool other = false;  // not the user the program runs as: the folders below replace its own
  std::function<Result<std::filesystem::path>()> desktop, app_data, local_app_data;
  // Their token, which the run acts as in their folders; null where none could be had, and
  // then it works there by handle alone.
  std::shared_ptr<const platform::unique_handle> token;
};

// How long a Windows program may run before it is ended with everything it started: dxdiag's
// driver checks can take minutes, and a broken WMI repository or a domain machine without its
// network can keep systeminfo (or any other command) from ever ending.
inline constexpr std::chrono::seconds dxdiag_time_limit{300};
inline constexpr std::chrono::seconds command_time_limit{120};

struct SystemServices {
  // Absolute path of a Windows program by its bare name ("tasklist", "powershell", ...).
  std::function<std::filesystem::path(std::string_view program)> resolve_program;
  // The time limits of dxdiag and of every other program.
  std::chrono::seconds dxdiag_limit = dxdiag_time_limit;
  std::chrono::seconds command_limit = command_time_limit;
  // How a started program joins its job; empty for platform::join_job. Tests stand in for a
  // system that refuses it, which Wine never does.
  platform::JobAssignment assign_job;
  // The two-second waits, and the pauses while dxdiag's report is awaited.
  std::function<void(std::chrono::milliseconds)> sleep;
  // SHGetKnownFolderPath(FOLDERID_Desktop).
  std::function<Result<std::filesystem::path>()> desktop_folder;
  // The roaming AppData whose target folders are packed and cleared; unset: the folder %APPDATA%
  // names.
  std::function<Result<std::filesystem::path>()> app_data_folder;
  // The local AppData whose target folders are cleared; unset: the folder %LOCALAPPDATA% names.
  std::function<Result<std::filesystem::path>()> local_app_data_folder;
  // The user of the program's own session (platform::user_at_machine), whose desktop receives
  // the package and whose profile and caches the run takes; an error when nobody can be found
  // there. Unset: the program's own user, always.
  std::function<Result<MachineUser>()> user_at_machine;
  // Who the run acts as in the user's folders (their desktop, profile and caches): their token,
  // or null for the program itself.
  std::shared_ptr<const platform::unique_handle> acting_as;
  // "DOMAIN\name" of the user at the machine, once the run serves them; empty when not known.
  std::string user_at_machine_name;
  // The machine's masking policy; unset: read_privacy_policy().
  std::function<PrivacyPolicy()> privacy_policy;
  // What is personal on this machine, masked wherever it shows; unset: harvest_personal_values().
  std::function<std::vector<privacy::Value>(const HarvestInput&)> harvest;
  // Why the user at the machine is not known, when they are not: none of their folders is then
  // used, and none of the program's own user's is taken in their place.
  std::optional<Error> user_unknown;
  // Whether a save-location candidate exists; a plain existence query when unset. Tests stand
  // in for a machine without drive C, which no Wine prefix is.
  std::function<bool(const std::filesystem::path&)> path_exists;
  // The folder-selection dialog; nothing when cancelled or when it cannot be shown.
  std::function<std::optional<std::filesystem::path>(std::string_view title)> pick_folder;
  // Where Windows keeps its event log files.
  std::filesystem::path event_log_folder;
  // The device tree (SetupAPI and the configuration manager).
  std::shared_ptr<const platform::DeviceSource> devices;
  // The mutex that one collection on the machine holds for its whole run, in every session.
  // Tests that run at the same time each name their own.
  std::wstring collection_mutex_name = L"Global\\VKTTools.Collection";
  // Told of every Windows program that has ended (or could not start), from the thread that
  // waited for it; empty when nobody keeps the record. A run sets it for its own programs.
  std::function<void(CommandRecord)> command_ended;

  // The real machine.
  static std::shared_ptr<const SystemServices> real();
};

// Serves the user at the machine: their token to act as, and, when they are someone else, their
// Desktop, roaming and local AppData in place of the program's own, so that the archive, the
// earlier packages, the profile and the caches are theirs; says so on the console. True when
// they are someone else. When nobody can be found, `user_unknown` says why and every one of
// those folders answers with that error.
bool serve_user_at_machine(SystemServices& services);
// The desktop whose earlier packages the window asks about before a start: the user at the
// machine's when that user is someone else, otherwise `desktop_folder`.
Result<std::filesystem::path> served_desktop(const SystemServices& services);
// The token the run acts as in the user's folders, or null.
inline HANDLE acting_token(const SystemServices& services) {
  return services.acting_as ? services.acting_as->get() : nullptr;
}

// Runs a Windows program by its bare name as the collection runs its commands: resolved, with
// the time limit of every program but dxdiag, and noted on the console if its job did not hold
// or end everything it started (see note_job).
Result<platform::ProcessOutput> run_command(const SystemServices& services, std::string_view program,
                                            const std::vector<std::string>& args);
// Tells `command_ended`, when set, how the program that started at `started` ended.
void note_command(const SystemServices& services, const std::filesystem::path& program,
                  const std::vector<std::string>& args, const Result<platform::ProcessOutput>& ran,
                  std::chrono::steady_clock::time_point started);
// The console lines for a program that ran without a job, or that left programs running after
// its own end which were then ended, when it did.
void note_job(std::string_view program, const Result<platform::ProcessOutput>& ran);

// Programs live in the Windows system folder, PowerShell in its own folder below it; they are
// never searched for through the current folder or PATH.
std::filesystem::path system_program_path(const std::filesystem::path& system_folder, std::string_view program);

}  // namespace vkt
