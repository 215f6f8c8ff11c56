#pragma once
// A manifest as the collecting program writes it, with every field of the format, for the tests
// that read one.
#include <optional>
#include <string>
#include <string_view>

namespace vkt::inspect {

// The privacy member of a package whose values were masked.
inline constexpr std::string_view masked_privacy = R"json({"level": "standard", "source": "build",
  "key": "3f9a2c81d0e4b7a5",
  "values": {"user": 3, "host": 2, "domain": 1, "identifier": 4, "word": 0, "email": 1, "ipv4": 2, "ipv6": 0,
             "mac": 5, "duid": 1, "sid": 2},
  "entries": {"masked": 120, "scanned": 3},
  "scanned_only": [{"name": "Kelvorne/APPDATA/db/cache.sqlite", "status": "not masked: 4 values"}]})json";

// `privacy`: the text of its privacy member; none, as an older package's manifest has none.
inline std::string sample_manifest(std::optional<std::string_view> privacy = masked_privacy) {
  std::string text = R"json({
  "format": 1,
  "program": "vkt-collect.exe",
  "version": "1.8.0",
  "language": "zh",
  "timestamp": 1765870000,
  "started": "2026-12-16T19:20:00Z",
  "ended": "2026-12-16T19:20:41Z",
  "windows": {"major": 10, "minor": 0, "build": 19045, "architecture": "x64", "elevated": true},
  "targets": [{"key": "Kelvorne", "version": "3.4.1", "install_location": "C:\\Program Files\\Kelvorne"}],
  "device_detected": false,)json";
  if (privacy) text.append("\n  \"privacy\": ").append(*privacy).append(",");
  return text + R"json(
  "steps": [{"name": "stop software", "seconds": 0.12, "outcome": "ok"},
            {"name": "event logs", "seconds": 1, "outcome": "failed", "error": "Access is denied. (os error 5)"}],
  "commands": [{"program": "systeminfo.exe", "arguments": ["/fo", "list"], "exit_code": 0, "seconds": 1.5, "timed_out": false},
               {"program": "dxdiag.exe", "arguments": [], "exit_code": null, "seconds": 120, "timed_out": true},
               {"program": "arp.exe", "arguments": ["-a"], "exit_code": null, "seconds": 0, "timed_out": false,
                "error": "Access is denied. (os error 5)"}],
  "entries": [{"name": "SystemInfo/SystemInfo.txt", "size": 5000000000, "crc32": 4294967295}],
  "issues": ["ORVYN is not installed"]
})json";
}

}  // namespace vkt::inspect
