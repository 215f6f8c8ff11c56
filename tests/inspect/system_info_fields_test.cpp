/*
 * Feeds short systeminfo reports as text to read_system_info and compares the fields it returns,
 * so no systeminfo run is needed. The first test expects one set of values from English, Chinese
 * and Russian labels; the second covers the architecture names and reports that lack a usable
 * value.
 */
#include "inspect/system_info_fields.h"

#include <gtest/gtest.h>

namespace vkt::inspect {
namespace {

// The English report also has a heading with colons in its time, and its field lines end in CRLF,
// so a carriage return left on a value would fail the exact comparisons below.
TEST(SystemInfoFields, ReadsTheReportInEachLanguage) {
  const struct {
    std::string language, report;
  } cases[] = {
      {"en",
       "System Information\nCollected at: 2026-12-16 19:20:00\n=====\n\nHost Name:                 DESKTOP-1\r\n"
       "OS Name:                   Microsoft Windows 10 Pro\r\n"
       "OS Version:                10.0.19045 N/A Build 19045\r\n"
       "System Manufacturer:       Dell Inc.\r\nSystem Model:              XPS 15 9560\r\n"
       "System Type:               x64-based PC\r\nTotal Physical Memory:     16,287 MB\r\n"},
      {"zh",
       "主机名:           DESKTOP-1\nOS 名称:          Microsoft Windows 10 Pro\n"
       "OS 版本:          10.0.19045 暂缺 Build 19045\n系统制造商:       Dell Inc.\n"
       "系统型号:         XPS 15 9560\n系统类型:         x64-based PC\n物理内存总量:     16,287 MB\n"},
      {"ru",
       "Имя узла:                         DESKTOP-1\nНазвание ОС:                      Microsoft Windows 10 Pro\n"
       "Версия ОС:                        10.0.19045 Н/Д построение 19045\n"
       "Изготовитель системы:             Dell Inc.\nМодель системы:                   XPS 15 9560\n"
       "Тип системы:                      x64-based PC\nПолный объем физической памяти:   16,287 MB\n"},
  };
  for (const auto& c : cases) {
    const auto fields = read_system_info(c.report);
    EXPECT_EQ(fields.os_name, "Microsoft Windows 10 Pro") << c.language;
    EXPECT_EQ(fields.manufacturer, "Dell Inc.") << c.language;
    EXPECT_EQ(fields.model, "XPS 15 9560") << c.language;
    EXPECT_EQ(fields.system_type, "x64-based PC") << c.language;
    // Memory stays text as printed, thousands separator included.
    EXPECT_EQ(fields.memory, "16,287 MB") << c.language;
    EXPECT_EQ(fields.major, 10) << c.language;
    EXPECT_EQ(fields.minor, 0) << c.language;
    // 19045 stands twice in the version line, so this does not show which of the two is read.
    EXPECT_EQ(fields.build, 19045) << c.language;
    EXPECT_EQ(fields.architecture, "x64") << c.language;
  }
}

TEST(SystemInfoFields, ArchitecturesAndMissingFields) {
  // The name comes out in lower case: "X86-based PC" gives "x86".
  EXPECT_EQ(read_system_info("System Type: X86-based PC\n").architecture, "x86");
  EXPECT_EQ(read_system_info("System Type: ARM64-based PC\n").architecture, "arm64");
  EXPECT_EQ(read_system_info("System Type: Itanium\n").architecture, "");
  // The bracketed line has a colon too, yet must yield no field.
  const auto empty = read_system_info("System Information\n(nothing: systeminfo printed no lines)\n");
  EXPECT_EQ(empty.model, "");
  EXPECT_EQ(empty.build, std::nullopt);
  // A version label without digits leaves the build unset, not zero.
  EXPECT_EQ(read_system_info("OS Version: ten\n").build, std::nullopt);
}

}  // namespace
}  // namespace vkt::inspect
