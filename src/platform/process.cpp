#include "platform/process.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/unique_handle.h"
#include "platform/utf.h"

namespace vkt::platform {
namespace {

void append_argument(std::wstring& line, std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only right before a quote.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  // The closing quote must not be escaped by trailing backslashes.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// Input the program reads: a pipe whose writing end is closed at once, so it reads end of file.
Result<unique_handle> empty_input() {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return fail(last_os_error());
  CloseHandle(write);
  return unique_handle(read);
}

// One output of the program: a named pipe, because only those can be read overlapped, so that
// one wait covers both outputs and the program's end. Reads are kept going until the pipe has
// no writer left or the run is over.
class OutputReader {
 public:
  OutputReader() = default;
  OutputReader(const OutputReader&) = delete;
  OutputReader& operator=(const OutputReader&) = delete;
  ~OutputReader() { give_up(); }

  // Creates the pipe and returns its writing end, for the program to inherit.
  Result<unique_hfile> open() {
    // Unique among live pipes: this process's ID and the address of this reader.
    const std::wstring name = L"\\\\.\\pipe\\vkt-output-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(reinterpret_cast<std::uintptr_t>(this));
    pipe_.reset(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                                 buffer_size, 0, nullptr));
    if (!pipe_) return fail(last_os_error());
    event_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event_) return fail(last_os_error());
    overlapped_.hEvent = event_.get();
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    unique_hfile write(
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!write) return fail(last_os_error());
    return write;
  }

  // A read is under way; its event is set when it completes.
  bool waiting() const { return pending_; }
  HANDLE event() const { return event_.get(); }

  // Starts reads and takes those that complete at once, until one has to wait.
  void read_on() {
    while (!closed_ && !pending_) {
      if (!ReadFile(pipe_.get(), buffer_.data(), buffer_size, nullptr, &overlapped_)) {
        // Any other error is a broken pipe: every writer is gone and everything has been read.
        if (GetLastError() != ERROR_IO_PENDING) closed_ = true;
        pending_ = !closed_;
        continue;
      }
      take_result();
    }
  }

  // The read whose event is set: takes its bytes and starts the next.
  void completed() {
    pending_ = false;
    take_result();
    read_on();
  }

  // Takes what has arrived already, without waiting for writers that are still there (programs
  // the program started may have inherited the pipe), then stops reading.
  void drain() {
    while (pending_ && WaitForSingleObject(event_.get(), 0) == WAIT_OBJECT_0) completed();
    give_up();
  }

  std::string take() { return std::move(bytes_); }

 private:
  static constexpr DWORD buffer_size = 64 * 1024;

  void take_result() {
    DWORD got = 0;
    if (GetOverlappedResult(pipe_.get(), &overlapped_, &got, FALSE))
      bytes_.append(buffer_.data(), got);
    else
      closed_ = true;
  }

  // A read still under way is cancelled and its end awaited: the system writes into the buffer
  // and the OVERLAPPED until then.
  void give_up() {
    if (!pending_) return;
    CancelIoEx(pipe_.get(), &overlapped_);
    DWORD got = 0;
    if (GetOverlappedResult(pipe_.get(), &overlapped_, &got, TRUE)) bytes_.append(buffer_.data(), got);
    pending_ = false;
    closed_ = true;
  }

  unique_hfile pipe_;
  unique_handle event_;
  OVERLAPPED overlapped_{};
  bool pending_ = false;
  bool closed_ = false;
  std::array<char, buffer_size> buffer_{};
  std::string bytes_;
};

// The exit code that processes ended at their time limit get.
constexpr UINT timed_out_exit_code = ERROR_TIMEOUT;

Result<unique_handle> kill_on_close_job() {
  unique_handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return fail(last_os_error());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
    return fail(last_os_error());
  return job;
}

DWORD milliseconds_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INFINITE - 1));
}

}  // namespace

std::wstring command_line(const std::filesystem::path& program, const std::vector<std::string>& args) {
  // The program name is parsed without escapes: quoted whole, it may hold blanks.
  std::wstring line = L"\"" + program.native() + L"\"";
  for (const auto& arg : args) {
    line += L' ';
    append_argument(line, to_utf16(arg));
  }
  return line;
}

// The job comes first, so that it closes last (ending every process still in it), after the reads
// have been given up.
struct RunningProcess::State {
  unique_handle job;
  unique_handle process;
  std::chrono::steady_clock::time_point deadline;
  OutputReader out, err;
};

RunningProcess::RunningProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
RunningProcess::RunningProcess(RunningProcess&&) noexcept = default;
RunningProcess& RunningProcess::operator=(RunningProcess&&) noexcept = default;
RunningProcess::~RunningProcess() = default;

Result<RunningProcess> RunningProcess::start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                             std::chrono::milliseconds time_limit) {
  auto state = std::make_unique<State>();
  VKT_TRY_ASSIGN(state->job, kill_on_close_job());
  VKT_TRY_ASSIGN(auto input, empty_input());
  VKT_TRY_ASSIGN(auto output, state->out.open());
  VKT_TRY_ASSIGN(auto errors, state->err.open());

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = output.get();
  startup.hStdError = errors.get();

  std::wstring line = command_line(program, args);
  PROCESS_INFORMATION info{};
  // The application name is given, so nothing is looked up in the current folder or on PATH.
  // Console programs would otherwise open a window of their own in front of the user. The
  // program is held until it is in the job, so nothing it starts escapes the job.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | CREATE_SUSPENDED,
                      nullptr, nullptr, &startup, &info))
    return fail(last_os_error());
  state->process.reset(info.hProcess);
  const unique_handle thread(info.hThread);
  if (!AssignProcessToJobObject(state->job.get(), state->process.get())) {
    const Error error = last_os_error();
    TerminateProcess(state->process.get(), timed_out_exit_code);
    return fail(error);
  }
  state->deadline = std::chrono::steady_clock::now() + time_limit;
  if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) return fail(last_os_error());
  // Only the program (and what it starts) holds the writing ends now.
  input.reset();
  output.reset();
  errors.reset();
  state->out.read_on();
  state->err.read_on();
  return RunningProcess(std::move(state));
}

Result<ProcessOutput> RunningProcess::finish() {
  State& s = *state_;
  // One wait for whichever comes first: output on either pipe, the program's end or its time
  // limit. The end is the end of the program itself, not of its pipes, which programs it starts
  // may inherit and keep open (dxdiag starting a desktop process under Wine does).
  bool timed_out = false;
  for (;;) {
    std::array<HANDLE, 3> handles{};
    std::array<OutputReader*, 2> readers{};
    DWORD count = 0;
    for (OutputReader* reader : {&s.out, &s.err}) {
      if (!reader->waiting()) continue;
      readers[count] = reader;
      handles[count++] = reader->event();
    }
    handles[count++] = s.process.get();
    const DWORD woken = WaitForMultipleObjects(count, handles.data(), FALSE, milliseconds_until(s.deadline));
    if (woken == WAIT_TIMEOUT) {
      timed_out = true;
      break;
    }
    if (woken == WAIT_FAILED) return fail(last_os_error());
    const DWORD index = woken - WAIT_OBJECT_0;
    if (index == count - 1) break;
    readers[index]->completed();
  }
  // Whatever still runs in the job is ended: the program at its limit, and programs it started
  // that would outlive it.
  TerminateJobObject(s.job.get(), timed_out_exit_code);
  // Everything it wrote before it ended is in the pipes by now.
  s.out.drain();
  s.err.drain();

  DWORD code = timed_out_exit_code;
  if (!timed_out && !GetExitCodeProcess(s.process.get(), &code)) return fail(last_os_error());
  return ProcessOutput{s.out.take(), s.err.take(), code, timed_out};
}

void RunningProcess::end() const { TerminateJobObject(state_->job.get(), timed_out_exit_code); }

Result<ProcessOutput> run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                                  std::chrono::milliseconds time_limit) {
  VKT_TRY_ASSIGN(auto running, RunningProcess::start(program, args, time_limit));
  return running.finish();
}

}  // namespace vkt::platform
