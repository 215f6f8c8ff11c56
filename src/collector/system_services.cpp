/*
 * Connects the replaceable machine functions to real platform calls, runs Windows programs through
 * them, and switches the user's folders when the program runs as somebody other than the user at
 * the machine. A command passes through resolve_program, platform::run_process, note_command and
 * note_job in that order. serve_user_at_machine changes the services object itself, so it has to
 * run before anything reads acting_as or calls the folder functions, while served_desktop answers
 * for the desktop alone and changes nothing.
 */
#include "collector/system_services.h"

#include <thread>

#include "collector/collectors/event_logs.h"
#include "collector/console_log.h"
#include "platform/devices.h"
#include "platform/folder_dialog.h"
#include "platform/interactive_user.h"
#include "platform/known_folders.h"
#include "platform/utf.h"

namespace vkt {

std::filesystem::path system_program_path(const std::filesystem::path& system_folder, std::string_view program) {
  if (program == "powershell") return system_folder / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe";
  // Each char is widened by itself, so the name has to be plain ASCII. The extension is added with
  // +=, because / would make it a path component of its own: "tasklist" gives tasklist.exe
  // directly in the system folder.
  return system_folder / (std::filesystem::path(std::wstring(program.begin(), program.end())) += L".exe");
}

Result<platform::ProcessOutput> run_command(const SystemServices& services, std::string_view program,
                                            const std::vector<std::string>& args) {
  const auto path = services.resolve_program(program);
  // Taken before the start, so that the recorded duration covers the whole run, and from the
  // steady clock, which a change of the system time does not move.
  const auto started = std::chrono::steady_clock::now();
  auto ran = platform::run_process(path, args, services.command_limit, services.assign_job);
  note_command(services, path, args, ran, started);
  note_job(program, ran);
  return ran;
}

void note_command(const SystemServices& services, const std::filesystem::path& program,
                  const std::vector<std::string>& args, const Result<platform::ProcessOutput>& ran,
                  std::chrono::steady_clock::time_point started) {
  if (!services.command_ended) return;
  // At most one of error and exit_code gets filled: error when the program could not be run,
  // exit_code when it ended by itself. After a timeout both stay empty and the timed-out flag
  // alone tells what happened.
  CommandRecord record{platform::path_text(program.filename()), args, std::nullopt, seconds_since(started),
                       ran && ran->timed_out, started};
  if (!ran)
    record.error = ran.error().text;
  else if (!ran->timed_out)
    record.exit_code = ran->exit_code;
  services.command_ended(std::move(record));
}

void note_job(std::string_view program, const Result<platform::ProcessOutput>& ran) {
  if (!ran) return;
  if (ran->without_job)
    log_warning(std::string(program) + " ran without a job object, so programs it started were not ended with it: " +
                ran->without_job->text);
  if (ran->left_running == 1) log_warning(std::string(program) + " left 1 process running; it was ended");
  if (ran->left_running > 1)
    log_warning(std::string(program) + " left " + std::to_string(ran->left_running) +
                " processes running; they were ended");
}

bool serve_user_at_machine(SystemServices& services) {
  if (!services.user_at_machine) return false;
  auto user = services.user_at_machine();
  if (!user) {
    log_warning("The user at the machine could not be found, so none of their folders is used: " + user.error().text);
    services.user_unknown = user.error();
    const auto unknown = [error = user.error()]() -> Result<std::filesystem::path> { return fail(error); };
    // All three folders answer with the error, so a later step fails instead of quietly using the
    // program's own user's folders. The lambda holds its own copy of the error because `user` ends
    // with this function.
    services.desktop_folder = services.app_data_folder = services.local_app_data_folder = unknown;
    return false;
  }
  // Token and name are set even when this is the program's own user; only the folders depend on
  // `other`.
  services.acting_as = user->token;
  services.user_at_machine_name = user->name;
  if (!user->other) return false;
  log_info("The program runs as another user than the one at the machine; the desktop and profile of " + user->name +
           " are used");
  services.desktop_folder = std::move(user->desktop);
  services.app_data_folder = std::move(user->app_data);
  services.local_app_data_folder = std::move(user->local_app_data);
  return true;
}

Result<std::filesystem::path> served_desktop(const SystemServices& services) {
  if (services.user_at_machine) {
    // A failed lookup is returned as it is and does not fall back to desktop_folder, which could
    // belong to someone else.
    VKT_TRY_ASSIGN(auto user, services.user_at_machine());
    if (user.other) return user.desktop();
  }
  return services.desktop_folder();
}

namespace {

// The user of the program's session and their folders, found once; the token kept open while
// the services live.
Result<MachineUser> real_user_at_machine() {
  VKT_TRY_ASSIGN(auto user, platform::user_at_machine());
  std::shared_ptr<const platform::unique_handle> token;
  // The handle moves out of `user` into shared ownership, so copies of MachineUser share one token
  // and the last of them closes it. From here on `token` has to be used, not user.token.
  if (user.token) token = std::make_shared<const platform::unique_handle>(std::move(*user.token));
  MachineUser served{user.name, !user.is_process_user, {}, {}, {}, token};
  // For the program's own user the folder functions stay empty, so callers must check `other`
  // before calling them.
  if (!served.other) return served;
  VKT_TRY_ASSIGN(const auto folders, platform::user_folders(user.name, user.sid, token ? token->get() : nullptr));
  served.desktop = [path = folders.desktop]() -> Result<std::filesystem::path> { return path; };
  served.app_data = [path = folders.roaming_app_data]() -> Result<std::filesystem::path> { return path; };
  served.local_app_data = [path = folders.local_app_data]() -> Result<std::filesystem::path> { return path; };
  return served;
}

}  // namespace

std::shared_ptr<const SystemServices> SystemServices::real() {
  auto services = std::make_shared<SystemServices>();
  // The system folder is looked up once, here, and kept in the lambda for every later program.
  services->resolve_program = [folder = platform::system_folder()](std::string_view program) {
    return system_program_path(folder, program);
  };
  services->sleep = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
  services->desktop_folder = [] { return platform::desktop_folder(); };
  services->user_at_machine = real_user_at_machine;
  services->pick_folder = [](std::string_view title) { return platform::pick_folder(title); };
  services->event_log_folder = windows_event_log_folder();
  services->devices = platform::setupapi_devices();
  return services;
}

}  // namespace vkt
