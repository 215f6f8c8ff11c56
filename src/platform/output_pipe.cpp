/*
 * Collects what other programs write to a pipe, through overlapped reads reported on a completion
 * port. After open, read_on starts a read, and completed stores its bytes and starts the next
 * until the pipe breaks. One buffer and one OVERLAPPED serve successive reads, so at most one may
 * be pending, and neither may move meanwhile.
 */
#include "platform/output_pipe.h"

#include <cstdint>

namespace vkt::platform {

Result<unique_hfile> OutputPipe::open(HANDLE port, ULONG_PTR key) {
  // Unique among live pipes: this process's ID and the address of this reader.
  const std::wstring name = L"\\\\.\\pipe\\vkt-output-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(reinterpret_cast<std::uintptr_t>(this));
  pipe_.reset(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                               PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                               buffer_size, 0, nullptr));
  if (!pipe_) return fail(last_os_error());
  if (!CreateIoCompletionPort(pipe_.get(), port, key, 0)) return fail(last_os_error());
  event_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event_) return fail(last_os_error());
  overlapped_.hEvent = event_.get();
  // Inheritable, so a child process can be given it. The pipe breaks only when every copy is
  // closed, the caller's included.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  unique_hfile write(
      CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!write) return fail(last_os_error());
  return write;
}

void OutputPipe::read_on() {
  if (closed_ || pending_) return;
  // A read that succeeds at once still queues a completion by default, so both outcomes count as
  // pending.
  if (ReadFile(pipe_.get(), buffer_.data(), buffer_size, nullptr, &overlapped_) || GetLastError() == ERROR_IO_PENDING)
    pending_ = true;
  else
    closed_ = true;  // a broken pipe: every writer is gone and everything has been read
}

void OutputPipe::completed(DWORD got, bool ok) {
  pending_ = false;
  if (!ok) {
    closed_ = true;
    return;
  }
  bytes_.append(buffer_.data(), got);
  read_on();
}

void OutputPipe::give_up() {
  if (pending_) {
    CancelIoEx(pipe_.get(), &overlapped_);
    DWORD got = 0;
    // Cancelling only asks: the wait keeps the buffer in place until the read has ended, and bytes
    // that arrived first are kept.
    if (GetOverlappedResult(pipe_.get(), &overlapped_, &got, TRUE)) bytes_.append(buffer_.data(), got);
    pending_ = false;
  }
  closed_ = true;
}

}  // namespace vkt::platform
