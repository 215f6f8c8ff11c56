#pragma once
// Times as the manifest and the archive summary write them.
#include <chrono>
#include <string>

namespace vkt {

// "2026-12-16T19:20:41Z": UTC in whole seconds, cut, not rounded.
std::string iso8601_utc(std::chrono::system_clock::time_point when);

}  // namespace vkt
