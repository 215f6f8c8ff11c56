#pragma once
// Writes an archive's entries below a folder. Each file is created new as a temporary file
// ("<name>.vkt-partial", or a short "vkt-<n>.vkt-partial" where that name would be too long)
// beside its place and renamed to its name only once its data has been checked, so a file under
// an entry's name is always whole; an entry that fails leaves nothing behind, not even the
// folders made for it. Nothing placed in the folder beforehand is written through: a link or a
// file where a folder goes, anything under the temporary name, or a link under the final name
// stops the entry (platform/output_folder.h).
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "platform/error.h"
#include "platform/output_folder.h"

namespace vkt::inspect {

class Extraction {
 public:
  // Makes the folder when it does not exist.
  static Result<Extraction> begin(const std::filesystem::path& folder);
  Extraction(Extraction&& other) noexcept;
  Extraction& operator=(Extraction&&) = delete;
  ~Extraction() { abandon(); }

  const std::filesystem::path& folder() const { return root_.path(); }

  // A folder entry: the folder at `relative` (a checked entry path).
  Result<void> make_folder(const std::filesystem::path& relative);
  // Starts the file at `relative` (a checked entry path); it takes the data until commit().
  Result<void> start(const std::filesystem::path& relative);
  Result<void> write(std::span<const unsigned char> bytes);
  // The file under its name.
  Result<void> commit();
  // The open file, if any, removed, and the folders made for it.
  void abandon();

  size_t files_written() const { return files_written_; }

 private:
  explicit Extraction(platform::OutputFolder root) : root_(std::move(root)) {}
  // The folder at `relative`, each missing one on the way made and noted in made_.
  Result<std::optional<platform::OutputFolder>> make_parents(const std::filesystem::path& relative);
  const platform::OutputFolder& holder() const { return parent_ ? *parent_ : root_; }
  Error error_at(const std::filesystem::path& name, Error error) const;

  platform::OutputFolder root_;
  std::optional<platform::OutputFolder> parent_;  // of the open file, unless it is root_
  std::optional<platform::NewFile> file_;
  std::filesystem::path relative_, partial_, target_;  // target_ and partial_: names inside holder()
  std::vector<std::filesystem::path> made_;  // below root_, for the entry under way
  size_t files_started_ = 0, files_written_ = 0;
};

}  // namespace vkt::inspect
