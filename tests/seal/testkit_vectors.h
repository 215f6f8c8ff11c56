#pragma once
// The age format's community test vectors (testkit/testdata), embedded in the test program by
// the build, so that it reads them alike natively and under Wine, wherever the sources lie.
#include <span>
#include <string_view>

namespace vkt::seal::test {

struct TestkitVector {
  std::string_view name;
  std::span<const unsigned char> bytes;  // the file as it is: its header lines, then the age file
};

std::span<const TestkitVector> testkit_vectors();

}  // namespace vkt::seal::test
