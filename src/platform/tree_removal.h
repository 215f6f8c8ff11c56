#pragma once
// Deleting a folder with everything in it, by handle: each folder is opened without following a
// link, checked and listed through that handle and kept open (so that it cannot be renamed or
// swapped) while its entries are deleted, each entry through a handle of its own that is checked
// to be the entry listed. A link is removed as a link; what it points to is never opened for
// listing or deletion. Removals that another program refuses for a while are retried.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/error.h"

namespace vkt::platform {

struct RemovalOptions {
  // How long refused removals (sharing violation, a delete still pending, a folder not yet
  // empty) are retried, in waits that grow, before the removal gives up.
  std::chrono::milliseconds patience{5000};
  // Waits between the attempts; Sleep when empty.
  std::function<void(std::chrono::milliseconds)> wait = nullptr;
  // When set, a folder is removed only when it holds a file of this name that can be opened for
  // deletion now; that file is held through the removal and deleted last, so a removal that
  // fails leaves it. A link at the folder's place needs none: it is removed as a link.
  std::wstring marker = {};
  // Called with each folder after it has been listed and before its entries are deleted.
  std::function<void(const std::filesystem::path& folder)> listed = nullptr;
};

// Deletes `folder` (or the file or link at that path) with everything below it. What could not
// be removed is named in the error: "cannot remove {folder} in full; left behind: {path}[ and N
// more]: {system error}", with the first refusal's os_code.
Result<void> remove_tree(const std::filesystem::path& folder, const RemovalOptions& options = {});

}  // namespace vkt::platform
