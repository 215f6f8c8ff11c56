/*
 * Writes entries one at a time below a root folder: start() makes the missing parent folders and
 * opens a temporary file, write() adds data, and commit() closes the file and renames it. Until
 * then the entry under way lives in the parent folder, the open file, the temporary name and the
 * list of folders made, and abandon() undoes it from these. start() and make_folder() abandon
 * first, so an uncommitted entry does not outlive the next one. write() and commit() may only
 * follow a start() that succeeded, since both use the open file.
 */
#include "inspect/extraction.h"

#include <string>
#include <utility>

#include "inspect/entry_paths.h"

namespace vkt::inspect {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view partial_suffix = extraction_suffix;
// The longest file name most file systems take, in bytes (ext4) or UTF-16 units (NTFS).
constexpr size_t max_name = 255;

}  // namespace

// The moved-from extraction owns no file or folder any more, so its destructor removes nothing.
Extraction::Extraction(Extraction&& other) noexcept
    : root_(std::move(other.root_)),
      parent_(std::exchange(other.parent_, std::nullopt)),
      file_(std::exchange(other.file_, std::nullopt)),
      relative_(std::move(other.relative_)),
      partial_(std::exchange(other.partial_, {})),
      target_(std::move(other.target_)),
      made_(std::exchange(other.made_, {})),
      files_started_(other.files_started_),
      files_written_(other.files_written_) {}

Error Extraction::error_at(const fs::path& relative, Error error) const {
  error.text = utf8_from_path(root_.path() / relative) + ": " + error.text;
  return error;
}

Result<Extraction> Extraction::begin(const fs::path& folder) {
  auto root = platform::OutputFolder::open(folder);
  if (!root) return fail(Error{utf8_from_path(folder) + ": " + root.error().text});
  return Extraction(std::move(*root));
}

Result<std::optional<platform::OutputFolder>> Extraction::make_parents(const fs::path& relative) {
  std::optional<platform::OutputFolder> at;
  fs::path so_far;
  for (const auto& part : relative) {
    so_far /= part;
    bool made = false;
    auto next = (at ? *at : root_).folder(part, made);
    // Noted before the result is looked at, so a folder that was made but then reported an error
    // is still removed by abandon().
    if (made) made_.push_back(so_far);
    if (!next) return fail(error_at(so_far, next.error()));
    at.reset();
    at.emplace(std::move(*next));
  }
  return at;
}

Result<void> Extraction::make_folder(const fs::path& relative) {
  abandon();
  VKT_TRY(make_parents(relative));
  // Forgetting the folders is what keeps them: abandon() removes whatever is still listed here.
  made_.clear();
  return {};
}

Result<void> Extraction::start(const fs::path& relative) {
  abandon();
  // A file at the top level has an empty parent path, so no folder comes back, parent_ stays unset
  // and holder() is root_.
  auto parent = make_parents(relative.parent_path());
  if (!parent) {
    abandon();
    return fail(parent.error());
  }
  if (*parent) parent_.emplace(std::move(**parent));
  target_ = relative.filename();
  const std::string name = utf8_from_path(target_);
  // The suffix takes 12 bytes, so names up to 243 bytes carry it. Longer ones use the running
  // number, as in "vkt-0.vkt-partial".
  fs::path partial = name.size() + partial_suffix.size() <= max_name
                        ? path_from_utf8(name + std::string(partial_suffix))
                        : path_from_utf8("vkt-" + std::to_string(files_started_) + std::string(partial_suffix));
  ++files_started_;
  relative_ = relative;
  auto file = holder().create(partial);
  if (!file) {
    // Whatever stands under that name is not ours: it stays.
    const auto error = error_at(relative.parent_path() / partial, file.error());
    abandon();
    return fail(error);
  }
  file_.emplace(std::move(*file));
  // Set only once the file is ours: after a failed create partial_ is still empty, so the
  // abandon() there removes no file.
  partial_ = std::move(partial);
  return {};
}

Result<void> Extraction::write(std::span<const unsigned char> bytes) {
  if (auto written = file_->write(bytes); !written) return fail(error_at(relative_, written.error()));
  return {};
}

Result<void> Extraction::commit() {
  auto closed = file_->close();
  // The handle is let go before the rename. partial_ stays set until the rename succeeds, so a
  // failure leaves abandon() the name to remove.
  file_.reset();
  if (closed) closed = holder().rename(partial_, target_);
  if (!closed) {
    const auto error = error_at(relative_, closed.error());
    abandon();
    return fail(error);
  }
  partial_.clear();
  parent_.reset();
  made_.clear();
  ++files_written_;
  return {};
}

// The order matters: the file is released before it is removed, and removed while parent_ still
// gives holder() the right folder. Folders go deepest first, "a/b" before "a", since they were
// noted from the top down. With nothing under way this does nothing.
void Extraction::abandon() {
  file_.reset();
  if (!partial_.empty()) holder().remove_file(partial_);
  partial_.clear();
  parent_.reset();
  for (auto made = made_.rbegin(); made != made_.rend(); ++made) root_.remove_folder(*made);
  made_.clear();
}

}  // namespace vkt::inspect
