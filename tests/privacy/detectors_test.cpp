#include "privacy/detectors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "privacy/text_units.h"

namespace vkt::privacy {
namespace {

using testing::ElementsAreArray;

struct Found {
  Kind kind;
  std::string text;
  friend bool operator==(const Found&, const Found&) = default;
  friend void PrintTo(const Found& f, std::ostream* os) { *os << kind_name(f.kind) << " \"" << f.text << '"'; }
};

// What the detectors find in `text`, read back as UTF-8, in the given encoding.
std::vector<Found> found_in(std::string_view text, Encoding encoding) {
  const std::string bytes = encoding == Encoding::utf8 ? std::string(text) : utf16le_from_utf8(text);
  auto spans = detect(bytes, encoding);
  keep_leftmost_longest(spans);
  std::vector<Found> found;
  const std::size_t unit = encoding == Encoding::utf8 ? 1 : 2;
  for (const Span& span : spans) {
    const std::string part = bytes.substr(span.begin * unit, (span.end - span.begin) * unit);
    found.push_back({static_cast<Kind>(span.tag), encoding == Encoding::utf8 ? part : utf8_from_utf16le(part)});
  }
  return found;
}

struct DetectCase {
  std::string_view text;
  std::vector<Found> expected;  // empty: the text stays as it is
};

void PrintTo(const DetectCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class Detect : public testing::TestWithParam<DetectCase> {};

// Every case in both encodings: the detectors are one code over two kinds of code unit.
TEST_P(Detect, FindsInUtf8AndUtf16) {
  const auto& c = GetParam();
  EXPECT_THAT(found_in(c.text, Encoding::utf8), ElementsAreArray(c.expected)) << "UTF-8: " << c.text;
  EXPECT_THAT(found_in(c.text, Encoding::utf16le), ElementsAreArray(c.expected)) << "UTF-16LE: " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Ipv4, Detect,
    testing::Values(
        DetectCase{"Gateway 8.8.8.8 ok", {{Kind::ipv4, "8.8.8.8"}}},
        DetectCase{"connect to 93.184.216.34:443 failed", {{Kind::ipv4, "93.184.216.34"}}},
        DetectCase{"route 93.184.216.0/24.", {{Kind::ipv4, "93.184.216.0"}}},
        // A UTF-16 value may run into the next one without a separator.
        DetectCase{"8.8.4.4Ethernet", {{Kind::ipv4, "8.8.4.4"}}},
        DetectCase{"host:8.8.8.8 dns:1.1.1.1", {{Kind::ipv4, "8.8.8.8"}, {Kind::ipv4, "1.1.1.1"}}},
        // Versions: a longer dotted run, a number too large, a letter before.
        DetectCase{"Windows 10.0.19041.1 build", {}}, DetectCase{"6.1.7601.23505", {}},
        DetectCase{"1.2.3.4.5", {}}, DetectCase{"v1.2.3.4", {}}, DetectCase{"lib-1.2.3.4_x", {}},
        DetectCase{"256.1.1.1", {}}, DetectCase{"01.2.3.4", {}}, DetectCase{"at 07:33:03.120", {}},
        // Ranges that stay.
        DetectCase{"192.168.1.10 10.0.0.1 172.16.5.4 127.0.0.1 169.254.3.4", {}},
        DetectCase{"0.0.0.0 255.255.255.255 255.255.255.0 224.0.0.251", {}},
        DetectCase{"192.0.2.7 198.51.100.1 203.0.113.9 198.18.4.5 198.19.0.1", {}},
        DetectCase{"172.32.0.1 198.20.0.1", {{Kind::ipv4, "172.32.0.1"}, {Kind::ipv4, "198.20.0.1"}}}));

INSTANTIATE_TEST_SUITE_P(
    Ipv6, Detect,
    testing::Values(
        DetectCase{"DNS 2001:4860:4860::8888.", {{Kind::ipv6, "2001:4860:4860::8888"}}},
        DetectCase{"Reply from 2a00:1450::5: time=9ms", {{Kind::ipv6, "2a00:1450::5"}}},
        // The zone is not part of the address.
        DetectCase{"2a00:1450:4001:81a::200e%12", {{Kind::ipv6, "2a00:1450:4001:81a::200e"}}},
        DetectCase{"2606:4700:0000:0000:0000:0000:6810:84E5", {{Kind::ipv6, "2606:4700:0000:0000:0000:0000:6810:84E5"}}},
        DetectCase{"[2a03:2880:f10c:83:face:b00c:0:25de]:443", {{Kind::ipv6, "2a03:2880:f10c:83:face:b00c:0:25de"}}},
        // A mapped IPv4 address is one address, not an IPv4 inside something else.
        DetectCase{"::ffff:8.8.8.8", {{Kind::ipv6, "::ffff:8.8.8.8"}}}, DetectCase{"::ffff:10.1.2.3", {}},
        // Link-local with a zone, loopback, unspecified, unique local, documentation, multicast.
        DetectCase{"fe80::1%12 fe80::9c3a:4b2f:1e5d:7a01%7 ::1 :: fd12:3456::1 2001:db8::1 ff02::1:2", {}},
        // C++ scopes, a time, malformed groups.
        DetectCase{"std::vector<int> Cache::Add dead::beef a::b", {}}, DetectCase{"12:34:56", {}},
        DetectCase{"2001:4860::8888::1", {}}, DetectCase{"20011:4860::1", {}},
        DetectCase{"2001:4860:4860:0:0:0:0:8888:1", {}}, DetectCase{"x2001:4860::1", {}}));

INSTANTIATE_TEST_SUITE_P(
    MacAndDuid, Detect,
    testing::Values(
        // The vendor half stays.
        DetectCase{"Physical Address: 00-1A-2B-3C-4D-5E", {{Kind::mac, "3C-4D-5E"}}},
        DetectCase{"ether a4:5e:60:c1:22:9f up", {{Kind::mac, "c1:22:9f"}}},
        // GUIDs and UUIDs, too few or too many groups, mixed separators, a letter before.
        DetectCase{"{6F9619FF-8B86-D011-B42D-00C04FC964FF}", {}},
        DetectCase{"123e4567-e89b-12d3-a456-426614174000", {}}, DetectCase{"00-1A-2B-3C-4D", {}},
        DetectCase{"00-1A-2B-3C-4D-5E-6F", {}}, DetectCase{"00:1A-2B:3C-4D:5E", {}},
        DetectCase{"x00-1A-2B-3C-4D-5E", {}}, DetectCase{"00-1A-2B-3C-4D-5E7", {}},
        DetectCase{"00-00-00-00-00-00 FF-FF-FF-FF-FF-FF", {}},
        // A DUID keeps its type.
        DetectCase{"DHCPv6 Client DUID. . . : 00-01-00-01-2A-3B-4C-5D-00-1A-2B-3C-4D-5E",
                   {{Kind::duid, "00-01-2A-3B-4C-5D-00-1A-2B-3C-4D-5E"}}}));

INSTANTIATE_TEST_SUITE_P(
    Sid, Detect,
    testing::Values(
        DetectCase{"S-1-5-21-3623811015-3361044348-30300820-1013", {{Kind::sid, "3623811015-3361044348-30300820"}}},
        DetectCase{"owner s-1-5-21-1004336348-1177238915-682003330.", {{Kind::sid, "1004336348-1177238915-682003330"}}},
        DetectCase{"S-1-5-18 S-1-5-32-544 S-1-5-21-1-2 S-1-1-0", {}},
        DetectCase{"XS-1-5-21-3623811015-3361044348-30300820-1013", {}}));

INSTANTIATE_TEST_SUITE_P(
    Email, Detect,
    testing::Values(
        DetectCase{"from john.doe@corp-mail.com.", {{Kind::email, "john.doe@corp-mail.com"}}},
        DetectCase{"mailto:bob+logs@gmx.net", {{Kind::email, "bob+logs@gmx.net"}}},
        // Inside a path the separators end it.
        DetectCase{"C:\\Mail\\jane_s@mail.example.de\\Inbox", {{Kind::email, "jane_s@mail.example.de"}}},
        DetectCase{"/var/mail/.ann@host.co.uk/new", {{Kind::email, "ann@host.co.uk"}}},
        // Reserved domains (the pseudonyms' own among them), versions, no domain.
        DetectCase{"user-1a2b3c@example.invalid support@example.com a@b.test", {}},
        DetectCase{"npm@1.2.3 a@b root@localhost @host.com x@-bad.com", {}}));

}  // namespace
}  // namespace vkt::privacy
