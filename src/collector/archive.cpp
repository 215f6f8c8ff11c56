#include "collector/archive.h"

#include "collector/console_log.h"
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

std::filesystem::path numbered_archive_path(const std::filesystem::path& archive, int number) {
  std::wstring name = archive.filename().native();
  const size_t dot = name.ends_with(L".zip.age") ? name.size() - 8 : name.ends_with(L".zip") ? name.size() - 4 : name.size();
  name.insert(dot, L"_" + std::to_wstring(number));
  return archive.parent_path() / name;
}

namespace {

using RenameTo = std::function<Result<void>(const std::filesystem::path& to, bool replace)>;

struct Published {
  std::filesystem::path path;  // the name taken
  unsigned retries = 0;
};

// Puts the complete archive under its name, replacing an earlier file of that name, tried again
// while another program holds a file for up to `wait_limit` in all. Only an earlier archive that
// exists and cannot be replaced (held open by another program) is a reason to take the next free
// "_N" name instead; a new archive that a scanner holds for a while is waited for under its own
// name.
Result<Published> publish_archive(const std::filesystem::path& archive, const RenameTo& rename_to,
                                  std::chrono::milliseconds wait_limit, const platform::Sleep& sleep) {
  constexpr int max_number = 100;
  std::filesystem::path taken = archive;
  auto published = platform::retry_while_held(
      [&]() -> Result<void> {
        auto renamed = rename_to(archive, true);
        if (renamed || !platform::is_held_by_another_program(renamed.error()) || !platform::cannot_be_replaced(archive))
          return renamed;
        for (int number = 2; number <= max_number; ++number) {
          const auto other = numbered_archive_path(archive, number);
          auto again = rename_to(other, false);
          if (again) {
            log_warning("An earlier archive " + platform::quoted(archive) + " is held open by another program (" +
                        renamed.error().text + "); the new archive is kept as " + platform::quoted(other));
            taken = other;
            return again;
          }
          const auto code = again.error().os_code;
          // Another program holds the new archive: tried again from the first name.
          if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS) return again;
        }
        return renamed;
      },
      wait_limit, sleep);
  if (!published) return fail(std::move(published).error());
  return Published{taken, published->retries};
}

}  // namespace

Result<zip::WrittenArchive> finish_and_publish(zip::ZipWriter& archive, const std::filesystem::path& partial,
                                               const std::filesystem::path& target, const PackingOptions& packing) {
  // Renamed while it is still open and shared with nobody: a scanner that opens every new file
  // as soon as its writer lets go cannot hold it between the close and the rename. Nothing else
  // can hold it, so nothing is waited for.
  bool renamed = false;
  const auto rename_open = [&](zip::ArchiveFile& file) -> Result<void> {
    auto published = publish_archive(
        target,
        [&](const std::filesystem::path& to, bool replace) {
          return packing.rename_open ? packing.rename_open(file, to, replace) : file.rename(to, replace);
        },
        std::chrono::milliseconds(0), packing.sleep);
    if (published) {
      renamed = true;
      return {};
    }
    // By path once closed, which needs the file kept.
    if (platform::is_rename_by_handle_unsupported(published.error())) return file.keep();
    return fail(std::move(published).error());
  };
  VKT_TRY_ASSIGN(auto built, archive.finish(rename_open));  // complete, on disk, and renamed where the handle allowed
  if (renamed) return built;
  if (packing.after_close) packing.after_close(partial);
  VKT_TRY_ASSIGN(const auto published,
                 publish_archive(
                     target,
                     [&](const std::filesystem::path& to, bool replace) {
                       return platform::rename_by_path(partial, to, replace);
                     },
                     publication_wait_limit, packing.sleep));
  if (published.retries > 0)
    log_info("The archive was held by another program after it was written; its rename was tried " +
             std::to_string(published.retries + 1) + " times");
  built.path = published.path;
  return built;
}

}  // namespace vkt
