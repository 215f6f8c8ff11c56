#pragma once
// Records every folder that this test program asks CreateDirectoryW for, with the security
// descriptor the creation is asked for, while the recorder lives; the folders are still made.
// Wine keeps only part of a folder's access list, so the request itself is what a test checks.
#include <string>
#include <vector>

#include "support/import_patch.h"

namespace vkt::test {

struct FolderCreation {
  std::wstring path;
  std::wstring descriptor;  // owner and access list as SDDL; empty when none was given
};

class FolderCreations {
 public:
  FolderCreations();
  FolderCreations(const FolderCreations&) = delete;
  FolderCreations& operator=(const FolderCreations&) = delete;
  ~FolderCreations();

  bool patched() const { return patch_.patched(); }
  std::vector<FolderCreation> created() const;

 private:
  ImportPatch patch_;
};

}  // namespace vkt::test
