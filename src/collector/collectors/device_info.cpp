/*
 * Writes two text reports from a device source: one block per present device, then a shorter list
 * for USB devices. Both walk a device list by index until it reports an error, and
 * ERROR_NO_MORE_ITEMS is the normal end. The first report goes to its file device by device and
 * tolerates a broken enumeration; the second is built in memory and written once at the end.
 * Property values arrive as wide characters in fixed buffers and are converted to UTF-8.
 */
#include "collector/collectors/device_info.h"

#include <algorithm>
#include <array>
#include <cwchar>
#include <string_view>

#include "collector/collectors/report_header.h"
#include "collector/console_log.h"
#include "platform/files.h"
#include "platform/utf.h"

namespace vkt {
namespace {

namespace fs = std::filesystem;

// Tells `device_manager_property` how to decode the buffer: `text` is one terminated string,
// `list` a run of strings each ended by a zero.
enum class PropertyKind { text, list };

struct DeviceProperty {
  DWORD code;
  std::string_view label;
  PropertyKind kind;
};

// The order here is the order of the lines in a device's block.
constexpr std::array<DeviceProperty, 8> device_manager_properties{{
    {SPDRP_DEVICEDESC, "Description", PropertyKind::text},
    {SPDRP_MFG, "Manufacturer", PropertyKind::text},
    {SPDRP_HARDWAREID, "Hardware IDs", PropertyKind::list},
    {SPDRP_COMPATIBLEIDS, "Compatible IDs", PropertyKind::list},
    {SPDRP_CLASS, "Class", PropertyKind::text},
    {SPDRP_CLASSGUID, "Class GUID", PropertyKind::text},
    {SPDRP_DRIVER, "Driver", PropertyKind::text},
    {SPDRP_LOCATION_INFORMATION, "Location Information", PropertyKind::text},
}};

struct UsbLine {
  DWORD code;
  std::string_view label;
};

constexpr std::array<UsbLine, 5> usb_lines{{
    {SPDRP_DEVICEDESC, "Device Description: "},
    {SPDRP_MFG, "Manufacturer: "},
    {SPDRP_DRIVER, "Driver: "},
    {SPDRP_CLASS, "Class: "},
    {SPDRP_LOCATION_INFORMATION, "Location: "},
}};

// Buffer sizes are given in bytes and counted in wide characters: with two-byte units, 8192 bytes
// hold 4096.
constexpr size_t device_manager_buffer_units = 8192 / sizeof(wchar_t);
constexpr size_t usb_buffer_units = 2048 / sizeof(wchar_t);
constexpr size_t instance_id_units = 260;

// The same memory seen as bytes, so a buffer of 1024 two-byte units becomes a span of 2048; the
// units must outlive the span.
std::span<BYTE> as_bytes(std::span<wchar_t> units) {
  return {reinterpret_cast<BYTE*>(units.data()), units.size_bytes()};
}

// A multi-string: its non-empty strings joined with ", ".
std::string join_strings(std::wstring_view units) {
  std::string joined;
  size_t start = 0;
  // For "A\0B\0\0" the pieces start at 0, 2 and 4; the one at 4 is empty and skipped, which gives
  // "A, B". A last string without its zero ends at the end of the view.
  while (start < units.size()) {
    size_t end = units.find(L'\0', start);
    if (end == std::wstring_view::npos) end = units.size();
    if (end > start) {
      if (!joined.empty()) joined += ", ";
      joined += platform::to_utf8(units.substr(start, end - start));
    }
    start = end + 1;
  }
  return joined;
}

// The property's text for the device-manager listing; empty when it is missing or empty.
std::string device_manager_property(const platform::DeviceList& list, const SP_DEVINFO_DATA& device,
                                    const DeviceProperty& property) {
  std::array<wchar_t, device_manager_buffer_units> buffer{};
  const auto required = list.read_property(device, property.code, as_bytes(buffer));
  if (!required || *required == 0) return {};
  // The size comes back in bytes and is capped at the buffer, so the view cannot run past it.
  const size_t units = std::min<size_t>(*required / sizeof(wchar_t), buffer.size());
  const std::wstring_view value(buffer.data(), units);
  if (property.kind == PropertyKind::list) return join_strings(value);
  // The last unit is taken as the terminator and dropped: 8 bytes are 4 units and give 3
  // characters. The check for zero units keeps the subtraction from wrapping around.
  return units == 0 ? std::string() : platform::to_utf8(value.substr(0, units - 1));
}

// No leading zeros; a 32-bit ULONG needs at most 8 digits and the terminator, which fits the
// buffer.
std::string hex_upper(ULONG value) {
  char text[16];
  std::snprintf(text, sizeof text, "%lX", value);
  return text;
}

// Missing or empty properties leave no line, and a device whose status cannot be read has no
// status lines. A problem number of zero is left out too.
std::string device_block(const platform::DeviceList& list, const SP_DEVINFO_DATA& device, size_t number) {
  std::string block = "\nDevice #" + std::to_string(number) + "\n" + std::string(60, '-') + "\n";
  for (const auto& property : device_manager_properties) {
    const std::string text = device_manager_property(list, device, property);
    if (!text.empty()) block.append(property.label).append(": ").append(text).append("\n");
  }
  if (const auto status = list.node_status(device)) {
    block += "Device Status: 0x" + hex_upper(status->status) + "\n";
    if (status->problem != 0) block += "Problem Number: " + std::to_string(status->problem) + "\n";
  }
  return block;
}

// The backslash is part of the match: "usb\..." passes in any letter case, while "USBSTOR\..."
// does not.
bool is_usb_instance(std::wstring_view id) { return platform::to_upper(id).starts_with(L"USB\\"); }

}  // namespace

// "Unknown" stands for a property that cannot be read or has size zero. One that holds just its
// terminator gives an empty string instead: 2 bytes are 1 unit, and dropping the zero leaves none.
std::string read_device_property(const platform::DeviceList& list, const SP_DEVINFO_DATA& device, DWORD code) {
  std::array<wchar_t, usb_buffer_units> buffer{};
  const auto required = list.read_property(device, code, as_bytes(buffer));
  if (!required || *required == 0) return "Unknown";
  size_t units = std::min<size_t>(*required / sizeof(wchar_t), buffer.size());
  // The terminator is dropped only when it is there, so a value that fills the buffer without one
  // keeps its last character.
  if (units >= 1 && buffer[units - 1] == L'\0') --units;
  return platform::to_utf8(std::wstring_view(buffer.data(), units));
}

DeviceInfoCollector::DeviceInfoCollector(std::shared_ptr<const platform::DeviceSource> devices)
    : devices_(devices ? std::move(devices) : platform::setupapi_devices()) {}

// The steps depend on each other just through failure: when the device manager report fails, the
// USB report is not attempted. A refused progress message ends the collector in the same way.
Result<void> DeviceInfoCollector::collect(const fs::path& output, const ProgressSender& progress) {
  VKT_TRY(progress.send(TextKey::device_manager_step, 0.0f));
  log_info("Collecting device manager information...");
  VKT_TRY(write_device_manager(output));

  VKT_TRY(progress.send(TextKey::usb_devices_step, 0.5f));
  log_info("Collecting USB device information...");
  VKT_TRY(write_usb_devices(output));

  return progress.send(TextKey::device_info_done, 1.0f);
}

Result<void> DeviceInfoCollector::write_device_manager(const fs::path& output) const {
  VKT_TRY_ASSIGN(auto file, platform::OutputFile::create(output / L"devicemgr.txt"));
  VKT_TRY(file.write(report_header("Device Manager Information")));

  auto list = devices_->present_devices(L"");
  if (!list) return fail("Failed to get device information set");

  size_t count = 0;
  // Remembers why the loop ended, so that the normal end can be told from an error once the loop
  // is left.
  DWORD end = ERROR_NO_MORE_ITEMS;
  for (DWORD index = 0;; ++index) {
    const auto device = (*list)->device_at(index);
    if (!device) {
      end = device.error();
      break;
    }
    VKT_TRY(file.write(device_block(**list, *device, count + 1)));
    ++count;
  }
  // An enumeration error is only a warning here: the devices written so far stay, and the total
  // below counts exactly those.
  if (end != ERROR_NO_MORE_ITEMS) log_warning("Error enumerating devices: " + os_error(end).text);
  VKT_TRY(file.write("\nTotal devices found: " + std::to_string(count) + "\n"));
  list->reset();
  log_info("Device manager information collected successfully");
  return {};
}

Result<void> DeviceInfoCollector::write_usb_devices(const fs::path& output) const {
  VKT_TRY_ASSIGN(const auto list, devices_->present_devices(L"USB"));

  // Nothing is written until the enumeration has ended normally, so an error on the way returns
  // before `usb_devices.txt` is touched.
  std::string content = std::string(24, '=') + " USB Device Information " + std::string(24, '=') + "\n";
  for (DWORD index = 0;; ++index) {
    const auto device = list->device_at(index);
    if (!device) {
      if (device.error() != ERROR_NO_MORE_ITEMS) return fail(os_error(device.error()));
      break;
    }
    std::array<wchar_t, instance_id_units> buffer{};
    // `wcsnlen` stops at the buffer's end even without a terminator. An id that cannot be read
    // becomes "Unknown", which fails the USB check below, so that device is left out.
    const std::wstring id = list->instance_id(*device, buffer)
                                ? std::wstring(buffer.data(), wcsnlen(buffer.data(), buffer.size()))
                                : std::wstring(L"Unknown");
    if (!is_usb_instance(id)) continue;
    content += "Device Instance ID: " + platform::to_utf8(id) + "\n";
    for (const auto& line : usb_lines)
      content.append(line.label).append(read_device_property(*list, *device, line.code)).append("\n");
    content.append(48, '-').append("\n");
  }
  VKT_TRY(platform::write_file(output / L"usb_devices.txt", content));
  log_info("USB device information collected successfully");
  return {};
}

}  // namespace vkt
