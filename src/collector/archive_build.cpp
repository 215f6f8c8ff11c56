#include "collector/archive_build.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <thread>

#include "collector/archive_password.h"
#include "collector/console_log.h"
#include "collector/entry_masking.h"
#include "collector/file_read_ahead.h"
#include "platform/files.h"
#include "platform/slim_lock.h"
#include "platform/utf.h"

namespace vkt {
namespace {

// Where the central directory lists an entry: the reports first, then each target's service
// log and its profile, in the targets' order, then "skipped_files.txt" and "manifest.json".
constexpr std::uint32_t reports_rank = 0;
constexpr std::uint32_t service_log_rank(std::size_t target) { return static_cast<std::uint32_t>(2 * target + 1); }
constexpr std::uint32_t profile_rank(std::size_t target) { return static_cast<std::uint32_t>(2 * target + 2); }
constexpr std::uint32_t last_rank = std::numeric_limits<std::uint32_t>::max();

// A folder whose files are packed, and how their entry names begin.
struct SourceFolder {
  std::filesystem::path path;
  std::string entry_prefix;
};

// A file to pack, with its size as listed: its path below one of the folders, and its entry
// name when that is not the folder's prefix + the relative path. Only what differs from file to
// file is kept: for tens of thousands of files, whole paths and names would be most of the
// program's memory.
struct Source {
  std::size_t folder = 0;
  std::wstring relative;
  std::string entry_name;
  std::uint64_t size = 0;
  std::uint32_t rank = reports_rank;
};

struct Sources {
  std::vector<SourceFolder> folders;
  std::vector<Source> files;

  std::filesystem::path path(const Source& source) const { return folders[source.folder].path / source.relative; }
  // "/" between the components.
  std::string entry_name(const Source& source) const {
    if (!source.entry_name.empty()) return source.entry_name;
    std::string name = folders[source.folder].entry_prefix + platform::to_utf8(source.relative);
    std::ranges::replace(name, '\\', '/');
    return name;
  }
  // Every listed file, as an entry under `prefix` + its relative path.
  void add(ListedFolder listed, std::string prefix, std::uint32_t rank) {
    const std::size_t folder = folders.size();
    folders.push_back({std::move(listed.root), std::move(prefix)});
    files.reserve(files.size() + listed.files.size());
    for (auto& file : listed.files) files.push_back({folder, std::move(file.relative), {}, file.size, rank});
  }
  std::uint64_t total_size() const {
    std::uint64_t total = 0;
    for (const auto& source : files) total += source.size;
    return total;
  }
};

Result<void> write_install_locations(zip::ZipWriter& archive, const std::vector<InstalledSoftware>& installed,
                                     const zip::EntryOptions& options) {
  VKT_TRY(archive.start_entry("installlocation.txt", options));
  for (const auto& software : installed) {
    VKT_TRY_ASSIGN(const auto folder, find_install_location(software.key));
    if (!folder) continue;
    const std::string lines = software.key + ": " + *folder + "\nVersion: " + software.version + "\n";
    VKT_TRY(archive.write(lines));
  }
  return {};
}

bool has_xml_extension(std::wstring_view name) {
  const size_t dot = name.rfind(L'.');
  return dot != std::wstring_view::npos && dot > 0 && name.substr(dot + 1) == L"xml";
}

// The staged reports and service logs in their fixed order, listed before packing so that the
// bytes to pack are known.
Result<Sources> report_sources(const ArchiveInput& input) {
  VKT_TRY_ASSIGN(const auto listing, platform::list_directory(input.staging));
  const auto listed_size = [&](std::wstring_view name) {
    const auto found = std::ranges::find(listing, name, &platform::DirEntry::name);
    return found == listing.end() ? 0 : found->size;
  };
  Sources sources;
  sources.folders.push_back({input.staging, ""});  // its own files, named one by one

  static constexpr std::array fixed_names{L"dxdiag_output.txt", L"devicemgr.txt",  L"AppList.txt",
                                          L"ServiceList.txt",  L"powercfg.log",   L"usb_devices.txt",
                                          L"SystemInfo.txt",   L"NetworkInfo.txt"};
  for (const wchar_t* name : fixed_names) {
    const auto source = input.staging / name;
    if (platform::exists(source)) sources.files.push_back({0, name, platform::to_utf8(name), listed_size(name)});
  }

  for (const auto& entry : listing) {
    if (has_xml_extension(entry.name) && platform::is_file(entry.path))
      sources.files.push_back({0, entry.name, platform::to_utf8(entry.name), entry.size});
  }

  if (const auto evtx = input.staging / L"EVTX"; platform::exists(evtx)) {
    VKT_TRY_ASSIGN(auto listed, list_files(evtx));
    sources.add(std::move(listed), "EVTX/", reports_rank);
  }

  std::size_t position = 0;
  for (const auto& [key, target] : input.targets) {
    const std::wstring service_log_name = platform::to_path(target.name + "_service.log").native();
    if (platform::exists(input.staging / service_log_name))
      sources.files.push_back({0, service_log_name, target.name + "/service.log", listed_size(service_log_name),
                               service_log_rank(position)});
    ++position;
  }
  return sources;
}

// Every target's profile files as the collector listed them, in the targets' order.
Sources profile_sources(ProfileListing profiles, const TargetTable& targets) {
  Sources sources;
  std::size_t position = 0;
  for (const auto& [key, target] : targets) {
    if (const auto profile = profiles.find(target.name); profile != profiles.end())
      sources.add(std::move(profile->second), target.name + "/APPDATA/", profile_rank(position));
    ++position;
  }
  return sources;
}

// Packs a file of a profile as it was read ahead, up to the size it had when opened. Returns why
// it was left out of the archive (it could not be opened or read, or it became shorter); a
// failure of the archive itself is the error.
Result<std::optional<Error>> pack_in_place(zip::ZipWriter& archive, FileReadAhead::File file,
                                           std::string_view entry_name, zip::EntryOptions options,
                                           ByteProgress& progress) {
  const std::uint64_t listed = options.size_hint;
  if (file.failure) {
    VKT_TRY(progress.add(listed));
    return std::move(file.failure);
  }
  options.size_hint = std::max(listed, file.size);
  VKT_TRY(archive.start_entry(entry_name, options));
  if (!file.opened) {
    VKT_TRY(archive.write({reinterpret_cast<const char*>(file.content.data()), file.content.size()}));
    VKT_TRY(progress.add(file.content.size()));
    return std::nullopt;
  }
  std::uint64_t read_so_far = 0;
  std::optional<Error> unreadable;
  VKT_TRY(archive.write_from([&](unsigned char* into, size_t room) -> Result<size_t> {
    const std::uint64_t left = file.size - read_so_far;
    if (left == 0) return 0;
    auto read = file.opened->read(into, static_cast<size_t>(std::min<std::uint64_t>(room, left)));
    if (!read || *read == 0) {
      unreadable = read ? became_shorter() : std::move(read).error();
      return 0;
    }
    read_so_far += *read;
    VKT_TRY(progress.add(*read));
    return *read;
  }));
  if (!unreadable) return std::nullopt;
  VKT_TRY(archive.leave_out_entry());
  if (listed > read_so_far) VKT_TRY(progress.add(listed - read_so_far));
  return unreadable;
}

// The entry's options for a file: the listed size tells the writer ahead of time whether the
// entry needs ZIP64.
zip::EntryOptions file_options(zip::EntryOptions options, const Source& source) {
  options.size_hint = source.size;
  options.directory_rank = source.rank;
  return options;
}

}  // namespace

struct ArchiveBuild::State {
  State(std::filesystem::path partial_file, PackingOptions packing_options, std::shared_ptr<EntryMasking> masking,
        zip::ZipWriter writer)
      : partial(std::move(partial_file)),
        packing(std::move(packing_options)),
        masking(std::move(masking)),
        archive(std::move(writer)) {}

  const std::filesystem::path partial;
  const PackingOptions packing;
  const std::shared_ptr<EntryMasking> masking;  // none: packed as they are
  const zip::EntryOptions options{zip::to_dos_time(std::chrono::system_clock::now())};  // every entry's time
  std::optional<zip::ZipWriter> archive;  // reset once closed
  bool finished = false;

  // The entry's name as packed, and its options with the masking filter.
  std::pair<std::string, zip::EntryOptions> entry(std::string name, zip::EntryOptions entry_options) const {
    if (!masking) return {std::move(name), std::move(entry_options)};
    name = masking->name(name);
    entry_options.filter = masking->filter(name);
    return {std::move(name), std::move(entry_options)};
  }

  // The profiles, packed on `profile_thread`; what it writes below is read once it has ended.
  Sources profiles;
  std::uint64_t profile_bytes = 0;
  bool profiles_started = false;
  std::vector<std::string> left_out;  // as the issues name them
  std::optional<Error> profile_failure;
  std::atomic<bool> stopping = false;
  std::atomic<float> profile_fraction = 0.0f;
  platform::SlimMutex lock;
  platform::SlimCondition profiles_done_changed;
  bool profiles_done = true;  // guarded by `lock`
  std::jthread profile_thread;  // last: joined first, while the rest is still alive

  void pack_profile_files(const ByteProgress::Check& keep_going, HANDLE user_token, const ByteProgress::Report& packed) {
    ByteProgress progress(
        [&](float fraction) -> Result<void> {
          profile_fraction = fraction;
          return packed ? packed(fraction) : Result<void>{};
        },
        profile_bytes,
        [&]() -> Result<void> {
          if (stopping) return fail("the archive was given up");
          return keep_going ? keep_going() : Result<void>{};
        });
    FileReadAhead ahead(profiles.files.size(), [this](std::size_t k) { return profiles.path(profiles.files[k]); },
                        FileReadAhead::default_threads, user_token);
    auto all_packed = [&]() -> Result<void> {
      for (const auto& source : profiles.files) {
        const auto [name, entry_options] = entry(profiles.entry_name(source), file_options(options, source));
        VKT_TRY_ASSIGN(const auto left_out_why, pack_in_place(*archive, ahead.next(), name, entry_options, progress));
        if (!left_out_why) continue;
        const auto path = profiles.path(source);
        log_warning("Left out of the archive: " + platform::quoted(path) + " - " + left_out_why->text);
        left_out.push_back("Failed to copy: " + platform::path_text(path) + " - " + left_out_why->text);
      }
      return {};
    }();
    std::lock_guard guard(lock);
    if (!all_packed) profile_failure = std::move(all_packed).error();
    profiles_done = true;
    profiles_done_changed.notify_all();
  }

  // Waits for the profiles' packing, counting in `packed` what it has packed meanwhile.
  Result<void> wait_for_profiles(ByteProgress& packed) {
    std::uint64_t counted = 0;
    const auto count_up_to = [&](std::uint64_t bytes) -> Result<void> {
      if (bytes <= counted) return {};
      VKT_TRY(packed.add(bytes - counted));
      counted = bytes;
      return {};
    };
    std::unique_lock guard(lock);
    while (!profiles_done) {
      profiles_done_changed.wait_for(guard, std::chrono::milliseconds(100));
      guard.unlock();
      VKT_TRY(count_up_to(static_cast<std::uint64_t>(profile_fraction * static_cast<double>(profile_bytes))));
      guard.lock();
    }
    guard.unlock();
    if (profile_thread.joinable()) profile_thread.join();
    profiles = {};  // before the manifest, the other large piece, is made
    if (profile_failure) return fail(*profile_failure);
    return count_up_to(profile_bytes);
  }

  // Writes the reports, "skipped_files.txt" and "manifest.json" behind the profiles.
  Result<void> write_rest(ArchiveInput& input, const Sources& reports, ByteProgress& packed) {
    VKT_TRY(write_install_locations(*archive, input.installed, entry("installlocation.txt", options).second));
    for (const auto& source : reports.files) {
      const auto [name, entry_options] = entry(reports.entry_name(source), file_options(options, source));
      VKT_TRY(add_file_to_archive(*archive, reports.path(source), name, entry_options, &packed));
    }

    zip::EntryOptions last = options;
    last.directory_rank = last_rank;
    VKT_TRY(archive->start_entry("skipped_files.txt", entry("skipped_files.txt", last).second));
    std::string skipped;
    for (const auto& issue : input.issues) skipped += issue + "\n";
    VKT_TRY(archive->write(skipped));

    if (!input.manifest) return {};
    VKT_TRY_ASSIGN(const auto entries, archive->written_entries());
    const std::string manifest = input.manifest(entries);
    VKT_TRY(archive->start_entry("manifest.json", entry("manifest.json", last).second));
    return archive->write(manifest);
  }

  // Stops the profiles' packing and closes the file, which the system then deletes. Only a file
  // that was kept for a rename by path is still there to delete by path.
  void give_up() {
    stopping = true;
    if (profile_thread.joinable()) profile_thread.join();
    archive.reset();
    if (platform::exists(partial)) (void)platform::delete_file(partial);
  }
};

ArchiveBuild::ArchiveBuild(std::unique_ptr<State> state) : state_(std::move(state)) {}
ArchiveBuild::ArchiveBuild(ArchiveBuild&&) noexcept = default;
ArchiveBuild& ArchiveBuild::operator=(ArchiveBuild&&) noexcept = default;

ArchiveBuild::~ArchiveBuild() {
  if (state_ && !state_->finished) state_->give_up();
}

Result<ArchiveBuild> ArchiveBuild::start(const std::filesystem::path& partial, std::span<const seal::Recipient> seal_to,
                                         PackingOptions packing, std::shared_ptr<EntryMasking> masking) {
  VKT_TRY_ASSIGN(auto writer, zip::ZipWriter::create(partial, std::string(archive_password()), packing.threads, seal_to,
                                                     zip::Lifetime::until_renamed));
  return ArchiveBuild(std::make_unique<State>(partial, std::move(packing), std::move(masking), std::move(writer)));
}

Result<void> ArchiveBuild::pack_profiles(ProfileListing profiles, const TargetTable& targets,
                                         ByteProgress::Check keep_going, HANDLE user_token,
                                         ByteProgress::Report packed) {
  State& s = *state_;
  if (s.finished || s.profiles_started) return fail("the profiles are already packed");
  s.profiles_started = true;
  s.profiles = profile_sources(std::move(profiles), targets);
  s.profile_bytes = s.profiles.total_size();
  if (s.profiles.files.empty()) return {};
  // Besides the profiles' files, the staged reports: a few dozen.
  s.archive->expect_entries(s.profiles.files.size() + 64);
  s.profiles_done = false;
  s.profile_thread = std::jthread([&s, keep_going = std::move(keep_going), user_token, packed = std::move(packed)] {
    s.pack_profile_files(keep_going, user_token, packed);
  });
  return {};
}

Result<zip::WrittenArchive> ArchiveBuild::finish(ArchiveInput input) {
  State& s = *state_;
  if (s.finished) return fail("the archive is already finished");
  auto built = [&]() -> Result<zip::WrittenArchive> {
    if (!input.profiles.empty()) VKT_TRY(pack_profiles(std::move(input.profiles), input.targets, input.keep_going));
    VKT_TRY_ASSIGN(const auto reports, report_sources(input));
    ByteProgress packed(input.progress, s.profile_bytes + reports.total_size(), input.keep_going);
    VKT_TRY(s.wait_for_profiles(packed));
    for (auto& issue : s.left_out) input.issues.push_back(std::move(issue));
    VKT_TRY(s.write_rest(input, reports, packed));
    return finish_and_publish(*s.archive, s.partial, input.archive, s.packing);
  }();
  if (!built) {
    s.give_up();
  } else {
    s.archive.reset();
  }
  s.finished = true;
  return built;
}

Result<zip::WrittenArchive> build_archive(ArchiveInput input) { return build_archive(std::move(input), PackingOptions{}); }

Result<zip::WrittenArchive> build_archive(ArchiveInput input, const PackingOptions& packing) {
  VKT_TRY_ASSIGN(auto build,
                 ArchiveBuild::start(partial_archive_path(input.archive), input.seal_to, packing, input.masking));
  return build.finish(std::move(input));
}

}  // namespace vkt
