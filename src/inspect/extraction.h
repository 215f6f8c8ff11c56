#pragma once
// Writes an archive's entries below a folder. Each file is written as "<name>.vkt-partial"
// beside its place and renamed to its name only once its data has been checked, so a file under
// an entry's name is always whole; an entry that fails leaves nothing behind. Folders on the
// way are made as needed; one that exists as a link, or a file in a folder's place, stops the
// entry, so nothing is ever written outside the folder.
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>

#include "platform/error.h"

namespace vkt::inspect {

class Extraction {
 public:
  // Makes the folder when it does not exist.
  static Result<Extraction> begin(const std::filesystem::path& folder);
  Extraction(Extraction&& other) noexcept;
  Extraction& operator=(Extraction&&) = delete;
  ~Extraction() { abandon(); }

  const std::filesystem::path& folder() const { return folder_; }

  // A folder entry: the folder at `relative` (a checked entry path).
  Result<void> make_folder(const std::filesystem::path& relative);
  // Starts the file at `relative` (a checked entry path); it takes the data until commit().
  Result<void> start(const std::filesystem::path& relative);
  Result<void> write(std::span<const unsigned char> bytes);
  // The file under its name.
  Result<void> commit();
  // The open file, if any, removed.
  void abandon();

  size_t files_written() const { return files_written_; }

 private:
  explicit Extraction(std::filesystem::path folder) : folder_(std::move(folder)) {}
  Result<void> make_parents(const std::filesystem::path& relative);

  std::filesystem::path folder_;
  std::ofstream file_;
  std::optional<std::filesystem::path> partial_, target_;
  size_t files_written_ = 0;
};

}  // namespace vkt::inspect
