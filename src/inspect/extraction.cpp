#include "inspect/extraction.h"

#include <system_error>
#include <utility>

#include "inspect/entry_paths.h"

namespace vkt::inspect {
namespace {

namespace fs = std::filesystem;

Error file_error(const fs::path& path, std::string_view what) {
  return Error{utf8_from_path(path) + ": " + std::string(what)};
}

}  // namespace

// The moved-from extraction owns no file any more, so its destructor removes nothing.
Extraction::Extraction(Extraction&& other) noexcept
    : folder_(std::move(other.folder_)),
      file_(std::move(other.file_)),
      partial_(std::exchange(other.partial_, std::nullopt)),
      target_(std::exchange(other.target_, std::nullopt)),
      files_written_(other.files_written_) {}

Result<Extraction> Extraction::begin(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error || !fs::is_directory(folder)) return fail(file_error(folder, "cannot be made as a folder"));
  return Extraction(folder);
}

Result<void> Extraction::make_parents(const fs::path& relative) {
  fs::path at = folder_;
  for (const auto& part : relative) {
    at /= part;
    std::error_code error;
    const auto status = fs::symlink_status(at, error);
    if (fs::is_symlink(status)) return fail(file_error(at, "is a link: nothing is written through it"));
    if (fs::exists(status)) {
      if (!fs::is_directory(status)) return fail(file_error(at, "is a file where a folder should be"));
      continue;
    }
    if (!fs::create_directory(at, error) && error) return fail(file_error(at, error.message()));
  }
  return {};
}

Result<void> Extraction::make_folder(const fs::path& relative) { return make_parents(relative); }

Result<void> Extraction::start(const fs::path& relative) {
  abandon();
  VKT_TRY(make_parents(relative.parent_path()));
  const fs::path target = folder_ / relative;
  std::error_code error;
  if (fs::is_directory(fs::symlink_status(target, error))) return fail(file_error(target, "is a folder"));
  fs::path partial = target;
  partial += ".vkt-partial";
  file_.open(partial, std::ios::binary | std::ios::trunc);
  if (!file_) return fail(file_error(partial, "cannot be written"));
  partial_ = std::move(partial);
  target_ = target;
  return {};
}

Result<void> Extraction::write(std::span<const unsigned char> bytes) {
  file_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file_) return fail(file_error(*partial_, "writing failed"));
  return {};
}

Result<void> Extraction::commit() {
  file_.close();
  if (!file_) {
    const fs::path partial = *partial_;
    abandon();
    return fail(file_error(partial, "writing failed"));
  }
  std::error_code error;
  fs::rename(*partial_, *target_, error);
  if (error) {
    const fs::path target = *target_;
    abandon();
    return fail(file_error(target, error.message()));
  }
  partial_.reset();
  target_.reset();
  ++files_written_;
  return {};
}

void Extraction::abandon() {
  if (file_.is_open()) file_.close();
  if (partial_) {
    std::error_code ignored;
    fs::remove(*partial_, ignored);
  }
  partial_.reset();
  target_.reset();
}

}  // namespace vkt::inspect
