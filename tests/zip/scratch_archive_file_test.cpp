// An archive file written under a scratch name until it is complete: hidden while it is written,
// and deleted by the system, however its program ends, unless it was renamed or kept first.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/unique_handle.h"
#include "support/test_support.h"
#include "zip/archive_file.h"

namespace {

namespace fs = std::filesystem;
namespace zip = vkt::zip;
using vkt::test::TempDir;

// What the folder shows of the file: nothing, or its attributes.
DWORD attributes(const fs::path& path) { return GetFileAttributesW(path.c_str()); }
bool is_there(const fs::path& path) { return attributes(path) != INVALID_FILE_ATTRIBUTES; }
bool is_hidden(const fs::path& path) { return is_there(path) && (attributes(path) & FILE_ATTRIBUTE_HIDDEN) != 0; }

void append_some(zip::ArchiveFile& file) {
  const std::string bytes(3 << 20, 'z');  // more than one buffer, so that some reach the file
  ASSERT_TRUE(file.append(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

// A scratch file written whole and on disk, ready to be published.
zip::ArchiveFile complete_scratch_file(const fs::path& path) {
  auto file = zip::ArchiveFile::create(path, {}, zip::Lifetime::until_renamed).value();
  append_some(file);
  EXPECT_TRUE(file.sync());
  return file;
}

// Each way the file's writer can end: given up, published, kept for a rename by path, or its
// rename refused; what is on disk afterwards, and whether it can be seen meanwhile.
TEST(ScratchArchiveFile, IsHiddenWhileWrittenAndLeftOnlyWhenRenamedOrKept) {
  TempDir dir;
  const fs::path partial = dir / L"VKT_x.zip.partial", final_name = dir / L"VKT_x.zip";
  {
    auto file = zip::ArchiveFile::create(partial, {}, zip::Lifetime::until_renamed);
    ASSERT_TRUE(file) << file.error().text;
    append_some(*file);
    EXPECT_TRUE(is_hidden(partial)) << "hidden from the desktop while it is written";
  }
  EXPECT_FALSE(is_there(partial)) << "given up: the system deleted it as its handle closed";

  {
    auto file = complete_scratch_file(partial);
    const auto refused = file.rename(dir / L"missing" / L"VKT_x.zip", false);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(is_hidden(partial)) << "a refused rename leaves it a scratch file";
  }
  EXPECT_FALSE(is_there(partial)) << "and gone once closed";

  {
    auto file = complete_scratch_file(partial);
    ASSERT_TRUE(file.rename(final_name, false));
    EXPECT_EQ(file.path(), final_name);
  }
  EXPECT_FALSE(is_there(partial));
  ASSERT_TRUE(is_there(final_name)) << "published: kept";
  EXPECT_FALSE(is_hidden(final_name)) << "and visible";
  EXPECT_EQ(vkt::test::read_text(final_name).size(), size_t{3 << 20});

  {
    auto file = complete_scratch_file(partial);
    ASSERT_TRUE(file.keep());
  }
  EXPECT_TRUE(is_there(partial)) << "kept for a rename by path";
  EXPECT_FALSE(is_hidden(partial));
}

// The child half of the test below: run only when the test program is started as that child.
TEST(ScratchArchiveFile, ChildWritesUntilKilled) {
  const char* path = std::getenv("VKT_SCRATCH_ARCHIVE");
  const char* ready = std::getenv("VKT_SCRATCH_READY");
  if (!path || !ready) GTEST_SKIP() << "run by KilledWhileWrittenLeavesNothing";
  auto file = zip::ArchiveFile::create(fs::path(path), {}, zip::Lifetime::until_renamed);
  ASSERT_TRUE(file) << file.error().text;
  append_some(*file);
  ASSERT_TRUE(file->flush());
  const vkt::platform::unique_handle event(OpenEventA(EVENT_MODIFY_STATE, FALSE, ready));
  ASSERT_TRUE(event);
  SetEvent(event.get());
  Sleep(INFINITE);
}

// A run killed while its archive is written (the window closed through the task manager, a
// shutdown) leaves nothing on the desktop: the system deletes the file as the process ends.
TEST(ScratchArchiveFile, KilledWhileWrittenLeavesNothing) {
  TempDir dir;
  const fs::path partial = dir / L"VKT_killed.zip.partial";
  const std::string ready_name = "VKTTools.Test.ScratchReady." + std::to_string(GetCurrentProcessId());
  const vkt::platform::unique_handle ready(CreateEventA(nullptr, TRUE, FALSE, ready_name.c_str()));
  ASSERT_TRUE(ready);
  const vkt::test::ScopedEnv archive_env("VKT_SCRATCH_ARCHIVE", partial.wstring());
  const vkt::test::ScopedEnv ready_env("VKT_SCRATCH_READY", std::wstring(ready_name.begin(), ready_name.end()));

  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=ScratchArchiveFile.ChildWritesUntilKilled";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                             &startup, &child))
      << GetLastError();
  const vkt::platform::unique_handle process(child.hProcess), thread(child.hThread);
  // The child says when its file is written; a child that ended first failed.
  const HANDLE either[] = {ready.get(), process.get()};
  ASSERT_EQ(WaitForMultipleObjects(2, either, FALSE, INFINITE), WAIT_OBJECT_0) << "the child ended early";
  EXPECT_TRUE(is_hidden(partial)) << "the child's file is there while it is written";
  ASSERT_TRUE(TerminateProcess(process.get(), 1));
  ASSERT_EQ(WaitForSingleObject(process.get(), INFINITE), WAIT_OBJECT_0);
  EXPECT_FALSE(is_there(partial)) << "the killed run left its partial archive";
}

}  // namespace
