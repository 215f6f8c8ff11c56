#pragma once
// Renaming a file that another program may be looking at. On a real desktop antivirus, the
// search indexer and sync clients open every new file the moment its writer lets go, often
// without delete sharing, and a rename by path is then refused until they let go. A file renamed
// through its own handle, before that handle is closed and while it shares nothing, cannot be
// held by anyone else; where a file system refuses that, the rename by path is tried again for
// a while.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "platform/error.h"

namespace vkt::platform {

// Renames the open file through its handle (SetFileInformationByHandle, FileRenameInfo), which
// must have been opened with DELETE access. `to` is a full path in the same volume. With
// `replace` an existing file of that name is replaced; Windows refuses that (os error 5) while
// another program has the existing file open.
Result<void> rename_open_file(HANDLE file, const std::filesystem::path& to, bool replace);

// Has the system delete the open file when its last handle closes, the end of the process
// included, or no longer (`discard` false): FileDispositionInfo through the handle, which must
// have DELETE access. Meanwhile nobody else can open the file; clear it before a rename, or the
// renamed file goes too.
Result<void> set_discard_on_close(HANDLE file, bool discard);

// Sets or clears FILE_ATTRIBUTE_HIDDEN through the handle, the other attributes as they are
// (FileBasicInfo; FILE_READ_ATTRIBUTES and FILE_WRITE_ATTRIBUTES access).
Result<void> set_hidden(HANDLE file, bool hidden);

// The rename through a handle is not available on this file system (the call is not
// implemented or its arguments are refused): the caller closes the file and renames it by path.
bool is_rename_by_handle_unsupported(const Error& error);

// Another program holds the file (or the file it would replace): sharing or lock violation, or
// access denied, which is what Windows says for a file whose deletion is pending.
bool is_held_by_another_program(const Error& error);

// The file exists and cannot be opened for deletion, so it cannot be replaced either: another
// program holds it without sharing deletion, or its deletion is pending or refused.
bool cannot_be_replaced(const std::filesystem::path& file);

// How `retry_while_held` waits: the real sleep unless a test stands in.
using Sleep = std::function<void(std::chrono::milliseconds)>;

struct RetryOutcome {
  unsigned retries = 0;  // how many attempts failed before the one that ended it
};

// Runs `attempt` until it succeeds, fails for a reason other than another program holding the
// file, or `limit` has passed; the waits between attempts grow from 50 ms to 2 s. The last
// attempt's error is returned.
Result<RetryOutcome> retry_while_held(const std::function<Result<void>()>& attempt, std::chrono::milliseconds limit,
                                      const Sleep& sleep = {});

// MoveFileExW with write-through, once. With `replace` an existing file of the target name is
// replaced.
Result<void> rename_by_path(const std::filesystem::path& from, const std::filesystem::path& to, bool replace);

}  // namespace vkt::platform
