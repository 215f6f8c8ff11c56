#pragma once
// Captures the console log: standard output goes to a file of the test's own for the life of
// the object, and the lines written meanwhile can be read back.
#include <string>
#include <vector>

#include "platform/unique_handle.h"
#include "support/test_support.h"

namespace vkt::test {

class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  // The lines written so far, without their line feeds and without colour sequences.
  std::vector<std::string> lines() const;

 private:
  TempDir dir_;
  platform::unique_hfile file_;
  HANDLE previous_;
};

}  // namespace vkt::test
