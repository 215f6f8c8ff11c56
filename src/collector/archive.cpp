#include "collector/archive.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "collector/archive_password.h"
#include "collector/console_log.h"
#include "collector/file_read_ahead.h"
#include "platform/file_rename.h"
#include "platform/files.h"
#include "platform/utf.h"

namespace vkt {
namespace {

std::string safe_for_file_name(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
  }
  return out;
}

// A folder whose files are packed, and how their entry names begin. The files of a profile
// folder are read from where they lie, while their applications may hold, change or delete
// them: one that cannot be read then is left out of the archive and named in the issues.
struct SourceFolder {
  std::filesystem::path path;
  std::string entry_prefix;
  bool left_out_when_unreadable = false;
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
  void add(ListedFolder listed, std::string prefix, bool left_out_when_unreadable = false) {
    const std::size_t folder = folders.size();
    folders.push_back({std::move(listed.root), std::move(prefix), left_out_when_unreadable});
    for (auto& file : listed.files) files.push_back({folder, std::move(file.relative), {}, file.size});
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

// The files of the archive in their fixed order, listed before packing so that the bytes to
// pack are known.
Result<Sources> archive_sources(ArchiveInput& input) {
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
    sources.add(std::move(listed), "EVTX/");
  }

  for (const auto& [key, target] : input.targets) {
    const std::wstring service_log_name = platform::to_path(target.name + "_service.log").native();
    const auto service_log = input.staging / service_log_name;
    if (platform::exists(service_log))
      sources.files.push_back({0, service_log_name, target.name + "/service.log", listed_size(service_log_name)});
    // The profile folder as the collector listed it, read from where it lies.
    const auto profile = input.profiles.find(target.name);
    if (profile != input.profiles.end())
      sources.add(std::move(profile->second), target.name + "/APPDATA/", true);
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

Result<void> write_entries(zip::ZipWriter& archive, ArchiveInput& input) {
  const zip::EntryOptions options{zip::to_dos_time(std::chrono::system_clock::now())};

  VKT_TRY(write_install_locations(archive, input.installed, options));

  VKT_TRY_ASSIGN(const auto sources, archive_sources(input));
  std::uint64_t total = 0;
  for (const auto& source : sources.files) total += source.size;
  ByteProgress packed(input.progress, total, input.keep_going);
  const auto in_place = [&](const Source& source) { return sources.folders[source.folder].left_out_when_unreadable; };
  std::vector<std::size_t> read_ahead_order;  // the profile files' places in the list
  for (std::size_t i = 0; i < sources.files.size(); ++i)
    if (in_place(sources.files[i])) read_ahead_order.push_back(i);
  FileReadAhead ahead(read_ahead_order.size(),
                      [&](std::size_t k) { return sources.path(sources.files[read_ahead_order[k]]); });
  for (const auto& source : sources.files) {
    // The listed size tells the writer ahead of time whether the entry needs ZIP64.
    zip::EntryOptions file_options = options;
    file_options.size_hint = source.size;
    const auto path = sources.path(source);
    if (!in_place(source)) {
      VKT_TRY(add_file_to_archive(archive, path, sources.entry_name(source), file_options, &packed));
      continue;
    }
    VKT_TRY_ASSIGN(const auto left_out,
                   pack_in_place(archive, ahead.next(), sources.entry_name(source), file_options, packed));
    if (left_out) {
      log_warning("Left out of the archive: " + platform::quoted(path) + " - " + left_out->text);
      input.issues.push_back("Failed to copy: " + platform::path_text(path) + " - " + left_out->text);
    }
  }

  VKT_TRY(archive.start_entry("skipped_files.txt", options));
  std::string skipped;
  for (const auto& issue : input.issues) skipped += issue + "\n";
  VKT_TRY(archive.write(skipped));

  if (!input.manifest) return {};
  VKT_TRY_ASSIGN(const auto entries, archive.written_entries());
  const std::string manifest = input.manifest(entries);
  VKT_TRY(archive.start_entry("manifest.json", options));
  return archive.write(manifest);
}

}  // namespace

std::string base_archive_name(const std::vector<InstalledSoftware>& installed, long long timestamp) {
  const std::string t = std::to_string(timestamp);
  if (installed.size() == 1)
    return "VKT_" + installed[0].key + "_" + safe_for_file_name(installed[0].version) + "_" + t + ".zip";
  std::string versions;
  for (size_t i = 0; i < installed.size(); ++i) {
    if (i) versions += '_';
    versions += safe_for_file_name(installed[i].version);
  }
  return "VKT_" + versions + "_" + t + "_" + std::to_string(installed.size()) + "_mul.zip";
}

std::string with_device_suffix(std::string_view base_name, bool device_found) {
  const std::string replacement = device_found ? "_ins.zip" : "_uins.zip";
  std::string out;
  for (size_t pos = 0;;) {
    const size_t at = base_name.find(".zip", pos);
    if (at == std::string_view::npos) return out.append(base_name.substr(pos));
    out.append(base_name.substr(pos, at - pos)).append(replacement);
    pos = at + 4;
  }
}

Result<void> add_file_to_archive(zip::ZipWriter& archive, const std::filesystem::path& source,
                                 std::string_view entry_name, const zip::EntryOptions& options,
                                 ByteProgress* progress) {
  VKT_TRY(archive.start_entry(entry_name, options));
  VKT_TRY_ASSIGN(auto file, platform::SharedInputFile::open(source));
  // Read straight into the writer's block: no copy, and no buffer per file.
  return archive.write_from([&](unsigned char* into, size_t room) -> Result<size_t> {
    VKT_TRY_ASSIGN(const size_t read, file.read(into, room));
    if (progress) VKT_TRY(progress->add(read));
    return read;
  });
}

std::filesystem::path partial_archive_path(const std::filesystem::path& archive) {
  return std::filesystem::path(archive) += L".partial";
}

bool is_partial_archive_name(std::string_view name) {
  return name.starts_with("VKT_") && (name.ends_with(".zip.partial") || name.ends_with(".zip.age.partial"));
}

std::vector<std::filesystem::path> remove_partial_archives(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> removed;
  auto entries = platform::list_directory(folder);
  if (!entries) return removed;
  for (const auto& entry : *entries) {
    const auto name = platform::to_utf8_strict(entry.name);
    if (!name || !is_partial_archive_name(*name) || entry.is_directory()) continue;
    if (platform::delete_file(entry.path)) removed.push_back(entry.path);
  }
  return removed;
}

Result<zip::WrittenArchive> build_archive(ArchiveInput input) {
  return build_archive(std::move(input), PackingOptions{});
}

std::filesystem::path numbered_archive_path(const std::filesystem::path& archive, int number) {
  std::wstring name = archive.filename().native();
  const size_t dot = name.ends_with(L".zip.age") ? name.size() - 8 : name.ends_with(L".zip") ? name.size() - 4 : name.size();
  name.insert(dot, L"_" + std::to_wstring(number));
  return archive.parent_path() / name;
}

namespace {

using RenameTo = std::function<Result<void>(const std::filesystem::path& to, bool replace)>;

// Puts the complete archive under its name, replacing an earlier file of that name. An earlier
// archive that another program holds open cannot be replaced, and is no reason to lose the new
// one: that takes the next free "_N" name instead. Returns the name taken.
Result<std::filesystem::path> publish_archive(const std::filesystem::path& archive, const RenameTo& rename_to) {
  constexpr int max_number = 100;
  auto renamed = rename_to(archive, true);
  if (renamed) return archive;
  if (!platform::is_held_by_another_program(renamed.error())) return fail(std::move(renamed).error());
  for (int number = 2; number <= max_number; ++number) {
    const auto other = numbered_archive_path(archive, number);
    auto again = rename_to(other, false);
    if (again) {
      log_warning("An earlier archive " + platform::quoted(archive) + " is held open by another program (" +
                  renamed.error().text + "); the new archive is kept as " + platform::quoted(other));
      return other;
    }
    const auto code = again.error().os_code;
    if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS && !platform::is_held_by_another_program(again.error()))
      return fail(std::move(again).error());
  }
  return fail(std::move(renamed).error());
}

}  // namespace

Result<zip::WrittenArchive> build_archive(ArchiveInput input, const PackingOptions& packing) {
  const std::filesystem::path partial = partial_archive_path(input.archive);
  // Renamed while it is still open and shared with nobody: a scanner that opens every new file
  // as soon as its writer lets go cannot hold it between the close and the rename.
  bool renamed = false;
  const auto rename_open = [&](zip::ArchiveFile& file) -> Result<void> {
    auto published = publish_archive(input.archive, [&](const std::filesystem::path& to, bool replace) {
      return packing.rename_open ? packing.rename_open(file, to, replace) : file.rename(to, replace);
    });
    if (published) {
      renamed = true;
      return {};
    }
    if (platform::is_rename_by_handle_unsupported(published.error())) return {};  // by path once closed
    return fail(std::move(published).error());
  };
  auto built = [&]() -> Result<zip::WrittenArchive> {
    VKT_TRY_ASSIGN(auto archive, zip::ZipWriter::create(partial, std::string(archive_password()), packing.threads,
                                                                input.seal_to));
    VKT_TRY(write_entries(archive, input));  // on failure closed by its destructor
    return archive.finish(rename_open);      // complete, on disk, and renamed where the handle allowed
  }();
  if (built && !renamed) {
    if (packing.after_close) packing.after_close(partial);
    unsigned retries = 0;
    auto published = publish_archive(input.archive, [&](const std::filesystem::path& to, bool replace) -> Result<void> {
      VKT_TRY_ASSIGN(const auto outcome, platform::rename_by_path_retrying(partial, to, replace));
      retries += outcome.retries;
      return {};
    });
    if (retries > 0)
      log_info("The archive was held by another program after it was written; its rename was tried " +
               std::to_string(retries + 1) + " times");
    if (published)
      built->path = *published;
    else
      built = fail(std::move(published).error());
  }
  if (!built) (void)platform::delete_file(partial);
  return built;
}

}  // namespace vkt
