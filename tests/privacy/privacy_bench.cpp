// Throughput of the masking engine on about 50 MB of generated log lines, in pieces of 1 MiB as
// the packer hands them over: UTF-8 and UTF-16LE, one thread. Run by hand; prints MB/s.
#include <array>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "privacy/masker.h"

namespace {

using namespace vkt::privacy;

// Lines of the kinds a collection holds: system reports, application logs, paths, versions,
// times, GUIDs, private and public addresses, now and then a value to mask.
std::string generate(std::size_t size) {
  // No shape uses more than four conversions, and each takes an int, since one call with four int
  // arguments fills whichever shape is drawn. A shape with fewer conversions ignores the rest, but
  // a fifth conversion or a %s would read an argument that isn't there.
  static constexpr std::array<const char*, 12> shapes = {
      "2026-12-16 07:33:%02d.%03d INFO  [worker-%d] Loaded module kelvorne_core.dll version 10.0.19041.%d\n",
      "2026-12-16 07:33:%02d.%03d DEBUG std::vector<Frame> resized to %d entries, scope Render::Queue::flush\n",
      "   IPv4 Address. . . . . . . . . . . : 192.168.%d.%d(Preferred)\n",
      "   Default Gateway . . . . . . . . . : 10.0.%d.%d\n",
      "   Link-local IPv6 Address . . . . . : fe80::9c3a:4b2f:1e5d:%x%%%d(Preferred)\n",
      "Opened C:\\Users\\Jonathan Miller\\AppData\\Roaming\\Kelvorne\\cache\\%d\\%d.bin\n",
      "{6F9619FF-8B86-D011-B42D-00C04FC9%04d} registered at %02d:17:44 by service host %d\n",
      "connect to 93.184.%d.%d:443 from DESKTOP-7QK2M failed, retry %d\n",
      "Event 4624: An account was successfully logged on. Account Name:\t\troot Logon ID 0x%x%d\n",
      "Device USB\\VID_1A2B&PID_%04d\\%d serial AB%08d present, driver 6.1.7601.23505\n",
      "Reply from 2001:4860:4860::%x: time=%dms TTL=%d, sender mail ops-%d@corp-mail.com\n",
      "Physical Address. . . . . . . . . : 00-1A-2B-%02X-%02X-%02X\n"};
  // The fixed seed makes one build generate the same text on each run, so its figures can be
  // compared between runs.
  std::mt19937 random(12345);
  std::string text;
  // The loop stops at the first line that reaches size, so the overshoot is less than one line
  // buffer and the string never has to grow.
  text.reserve(size + 256);
  char line[256];
  while (text.size() < size) {
    const auto* shape = shapes[random() % shapes.size()];
    const int written = std::snprintf(line, sizeof line, shape, static_cast<int>(random() % 60),
                                      static_cast<int>(random() % 1000), static_cast<int>(random() % 250),
                                      static_cast<int>(random() % 250));
    // snprintf returns the length the line needed, not what it stored, so a new shape has to stay
    // under 256 characters with its numbers filled in.
    text.append(line, static_cast<std::size_t>(written));
  }
  return text;
}

// The clock covers opening the stream, masking and finish(). The rate counts input bytes in the
// given encoding, so ASCII text in UTF-16LE counts two bytes per character.
double megabytes_per_second(const Masker& masker, const std::string& text, Encoding encoding) {
  constexpr std::size_t piece = 1 << 20;
  const auto start = std::chrono::steady_clock::now();
  auto stream = masker.stream(encoding);
  std::size_t out = 0;
  // substr shortens the last piece by itself: 50,000,000 bytes make 47 full pieces and a shorter
  // 48th.
  for (std::size_t at = 0; at < text.size(); at += piece)
    out += stream.mask(std::string_view(text).substr(at, piece)).size();
  out += stream.finish().size();
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  if (out == 0) std::puts("nothing came out");
  return static_cast<double>(text.size()) / 1e6 / seconds.count();
}

}  // namespace

int main() {
  std::vector<Value> values = {{Kind::user, "Jonathan Miller"}, {Kind::user, "root"},
                               {Kind::host, "DESKTOP-7QK2M"},   {Kind::domain, "CONTOSO"},
                               {Kind::identifier, "00330-80000-00000-AA123"},
                               {Kind::identifier, "4c4c4544-0042-3510-8052-b3c04f4e3732"}};
  // None of the generated shapes contains these words, so they enlarge the set of literals without
  // adding matches.
  for (int i = 0; i < 40; ++i) values.push_back({Kind::word, "ProjectCodename" + std::to_string(i)});
  std::array<unsigned char, 32> key{};
  key.fill(7);
  const auto masker = Masker::create(values, key);
  if (!masker) {
    std::fprintf(stderr, "%s\n", masker.error().text.c_str());
    return 1;
  }
  const std::string text = generate(50'000'000);
  // Converted before the rounds, so the conversion doesn't count in the UTF-16LE figure.
  const std::string wide = utf16le_from_utf8(text);
  for (int round = 0; round < 3; ++round) {
    std::printf("round %d: UTF-8 %.1f MB/s, UTF-16LE %.1f MB/s (%.1f MB of text, %zu values)\n", round + 1,
                megabytes_per_second(*masker, text, Encoding::utf8), megabytes_per_second(*masker, wide, Encoding::utf16le),
                static_cast<double>(text.size()) / 1e6, values.size());
  }
  const auto counts = masker->counts();
  // Turning the index into a Kind relies on the enumerators running from 0 without gaps.
  for (std::size_t k = 0; k < kind_count; ++k)
    std::printf("%s %llu\n", std::string(kind_name(static_cast<Kind>(k))).c_str(), static_cast<unsigned long long>(counts[k]));
}
