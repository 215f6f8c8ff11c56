/*
 * For each product in the target table, copies its service log into the output folder and lists
 * its profile folder, without copying the profile's files. Problems with one product become
 * warnings and recorded issues, and the loop goes on to the next. Only a refused progress message
 * or a failed check that someone is still listening ends the collector. Completed listings gather
 * in `profiles_` under the product's name.
 */
#include "collector/collectors/software_logs.h"

#include <optional>

#include "collector/console_log.h"
#include "collector/installed_software.h"
#include "collector/listed_files.h"
#include "platform/acting_user.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/held_path.h"
#include "platform/utf.h"

namespace vkt {

namespace fs = std::filesystem;

SoftwareLogsCollector::SoftwareLogsCollector(TargetTable targets, platform::FileCopy plain_copy, AppDataFolder app_data,
                                             std::shared_ptr<const platform::unique_handle> user_token)
    : targets_(std::move(targets)),
      plain_copy_(std::move(plain_copy)),
      app_data_(std::move(app_data)),
      user_token_(std::move(user_token)) {}

// A function given at construction takes precedence over the APPDATA variable.
Result<fs::path> SoftwareLogsCollector::app_data_folder() const {
  if (app_data_) return app_data_();
  VKT_TRY_ASSIGN(const auto app_data, platform::folder_var("APPDATA"));
  return platform::to_path(app_data);
}

Result<void> SoftwareLogsCollector::collect(const fs::path& output, const ProgressSender& progress) {
  const auto total = static_cast<float>(targets_.size());
  size_t position = 0;
  for (const auto& [key, target] : targets_) {
    const std::string& product = target.name;
    // The increment leaves `position` at the end of this product's slot, which `within` uses
    // below. The second of four products runs from 0.25 to 0.5. An empty table never reaches the
    // division.
    const float fraction = static_cast<float>(position++) / total;
    VKT_TRY(progress.send(TextKey::processing_product, fraction, product));
    log_info("Processing " + product + "...");

    // Returns nothing: whatever goes wrong with the log is recorded inside, and the profile is
    // listed all the same.
    copy_service_log(product, output);
    // The profile folder is worth having even when the software is not installed. It is only
    // listed here; the archive reads its files from where they lie.
    const ProgressSender slot = progress.within(fraction, static_cast<float>(position) / total);
    // Nobody waiting for the events any more stops the whole collector, not only this listing.
    std::optional<Error> window_gone;
    // `list_app_data` returns one kind of error for a listing that failed and for a window that is
    // gone. Passing both callbacks through here notes the second case on the side, so that the two
    // can be told apart afterwards.
    const auto noticed = [&](Result<void> open) {
      if (!open) window_gone = open.error();
      return open;
    };
    const auto shown = [&](float part) { return noticed(slot.send(TextKey::listing_app_data, part, product)); };
    const auto keep_going = [&] { return noticed(slot.check_open()); };
    auto listed = list_app_data(product, shown, keep_going);
    // Comes before the check of `listed`, so that a stopped run is not recorded as an AppData
    // failure of this product.
    if (window_gone) return fail(*window_gone);
    if (!listed) {
      log_warning("Failed to collect AppData for " + product + ": " + listed.error().text);
      record("AppData collection failed for " + product + ": " + listed.error().text);
    }
  }
  return {};
}

// The lookup has three answers: an error, success without a folder, which means not installed, and
// a folder. The first two are recorded with different texts and end the copy, as does a missing
// log.
void SoftwareLogsCollector::copy_service_log(const std::string& product, const fs::path& output) {
  auto folder = find_install_location(product);
  if (!folder) {
    log_warning("Issue encountered while processing " + product);
    record("Issue with " + product + ": " + folder.error().text);
    return;
  }
  if (!*folder) {
    log_warning(product + " is not installed. Skipping log collection for this software.");
    record(product + " is not installed");
    return;
  }
  const fs::path log = platform::to_path(**folder) / L"resources" / L"service" / L"x64" / L"service.log";
  if (!platform::exists(log)) {
    log_warning("Service log not found for " + product + " at " + platform::quoted(log));
    record("Service log not found: " + product);
    return;
  }
  log_info("Service log found: " + platform::quoted(log));
  const fs::path copy = output / platform::to_path(product + "_service.log");
  // The copy is named after the product, so the logs of several products can lie side by side in
  // `output`.
  if (auto copied = platform::copy_file_held_open(log, copy, plain_copy_); !copied) {
    log_warning("Failed to copy file: " + platform::quoted(log) + " to " + platform::quoted(copy) +
                ". Error: " + copied.error().text);
    record("Failed to copy: " + product + "_service.log - " + copied.error().text);
    return;
  }
  log_info("Successfully copied file: " + platform::quoted(log) + " to " + platform::quoted(copy));
}

Result<void> SoftwareLogsCollector::list_app_data(const std::string& product, const ByteProgress::Report& shown,
                                                  const ByteProgress::Check& keep_going) {
  VKT_TRY_ASSIGN(const auto app_data, app_data_folder());
  // Stays in scope to the end of the method, so the folder checks and the listing below all run as
  // the given user. A null token is passed on when no user was given.
  VKT_TRY_ASSIGN(const auto acting, platform::ActingAs::begin(user_token_ ? user_token_->get() : nullptr));
  const fs::path source = app_data / platform::to_path(product);
  // A product without a profile is recorded but is no failure; it gets no entry in `profiles_`.
  if (!platform::is_directory(source)) {
    log_info("AppData directory not found for " + product + " at " + platform::quoted(source));
    record("AppData directory not found: " + product);
    return {};
  }
  // Held while it is listed, so that it cannot be swapped for a link meanwhile.
  auto held = platform::HeldPath::open(app_data, platform::to_path(product));
  // A link is an expected case, recorded here and answered with success. Any other failure to hold
  // the folder goes back to `collect`, which records it under the product's name.
  if (!held && platform::is_link_on_the_way(held.error())) {
    log_warning("The AppData directory of " + product + " is a link and is left alone: " + held.error().text);
    record("AppData directory is a link, not collected: " + platform::path_text(source));
    return {};
  }
  if (!held) return fail(held.error());
  log_info("Found AppData directory for " + product + ": " + platform::quoted(source));
  VKT_TRY(shown(0.0f));

  // A subfolder that cannot be listed is recorded like a file that cannot be packed; the rest of
  // the profile is still worth having.
  const platform::WalkOptions past_unlistable_folders{
      .unlistable_folder =
          [&](const fs::path& folder, const Error& error) {
            log_warning("Failed to list folder: " + platform::quoted(folder) + " - " + error.text);
            record("Failed to copy: " + platform::path_text(folder) + " - " + error.text);
          },
  };
  const auto link_met = [&](const fs::path& link) {
    log_warning("Not packed, it is a link: " + platform::quoted(link));
    record("Not packed, it is a link: " + platform::path_text(link));
  };
  // `keep_going` is asked at each listed file, so a closed window is noticed during a long listing
  // and not just at its end. Links that are met are recorded and not packed.
  VKT_TRY_ASSIGN(auto listing, list_files(
                                   source, past_unlistable_folders,
                                   [&](const ListedFile& file) {
                                     log_info("To be packed: " + platform::quoted(std::wstring_view(file.relative)));
                                     return keep_going();
                                   },
                                   link_met));
  log_info("Finished listing AppData for " + product + ": " + std::to_string(listing.files.size()) +
           (listing.files.size() == 1 ? " file" : " files") + " to pack");
  // Reached only when the listing succeeded, so a partial one is never stored. A second target
  // with the same product name replaces the first entry. The listing is kept even if the last
  // progress message is refused.
  profiles_.insert_or_assign(product, std::move(listing));
  return shown(1.0f);
}

}  // namespace vkt
