/*
 * Opens an archive, looks an entry up by name and joins the pieces its reader delivers; a failure
 * comes back as text in angle brackets, so a failed comparison shows the cause.
 */
#include "support/archive_entry.h"

#include <algorithm>
#include <span>

#include "collector/archive_password.h"
#include "zip/entry_reader.h"
#include "zip/input_file.h"
#include "zip/zip_directory.h"

namespace vkt::test {

std::string archive_entry_text(const std::filesystem::path& archive, std::string_view name) {
  auto file = zip::InputFile::open(archive);
  if (!file) return "<" + file.error().text + ">";
  const auto directory = zip::read_directory(*file);
  if (!directory) return "<" + directory.error().text + ">";
  auto reader = zip::EntryReader::create(*file, archive_password());
  if (!reader) return "<" + reader.error().text + ">";
  // The match is exact, and of entries with equal names the first is read.
  const auto entry = std::ranges::find(directory->entries, name, &zip::DirectoryEntry::name);
  if (entry == directory->entries.end()) return "<no entry " + std::string(name) + ">";
  std::string text;
  const auto checked = reader->read(*entry, [&](std::span<const unsigned char> piece) -> Result<void> {
    text.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    return {};
  });
  if (!checked) return "<" + checked.error().text + ">";
  // A read can succeed as a call and still report a bad entry; without this check the text
  // gathered so far would pass for its content.
  if (checked->status != zip::EntryStatus::ok) return "<" + checked->detail + ">";
  return text;
}

}  // namespace vkt::test
