#pragma once
// Gives a Windows function that this test program imports another answer for as long as the
// patch lives, by replacing its entry in the program's import address table. For what Wine
// answers alike where Windows does not (GetWindowsDirectoryW and GetSystemWindowsDirectoryW on a
// Terminal Server), so that a test can tell which one the code asks.
#include <string_view>

namespace vkt::test {

// The system's own function of that name (kernel32's), for a replacement to call: a call by name
// from there would go through the patch again.
void* system_function_address(const char* name);
template <class Function>
Function* system_function(const char* name) {
  return reinterpret_cast<Function*>(system_function_address(name));
}

class ImportPatch {
 public:
  // `replacement` must have the function's own signature.
  ImportPatch(std::string_view function, void* replacement);
  ImportPatch(const ImportPatch&) = delete;
  ImportPatch& operator=(const ImportPatch&) = delete;
  ~ImportPatch();

  // False when the program does not import the function: no code in it calls the function
  // directly.
  bool patched() const { return slot_ != nullptr; }

 private:
  void** slot_ = nullptr;
  void* original_ = nullptr;
};

}  // namespace vkt::test
