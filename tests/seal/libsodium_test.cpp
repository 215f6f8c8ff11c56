// The libsodium the seal is linked with carries Debian's fix of CVE-2025-69277, which the
// upstream 1.0.18 tarball lacks: the Windows programs' is built from Debian's source package
// with Debian's patches (scripts/setup), the native reader's is Debian's own.
#include <gtest/gtest.h>

#include <sodium.h>

#include <array>

namespace {

TEST(Libsodium, RefusesAPointOutsideTheMainSubgroupAsDebiansPatchDoes) {
  ASSERT_GE(sodium_init(), 0);
  // The patch's own case: a point on the curve whose multiple by the group order is not the
  // neutral point, which the unpatched check took for valid.
  std::array<unsigned char, crypto_core_ed25519_BYTES> point{};
  point.fill(0x99);
  point[0] = 0x95;
  EXPECT_EQ(crypto_core_ed25519_is_valid_point(point.data()), 0);
}

}  // namespace
