#include "platform/process.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "platform/output_pipe.h"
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

// What the run's completion port reports, by completion key.
enum PortKey : ULONG_PTR { output_key = 1, error_key, job_key, program_end_key };

// The exit code that processes ended at their time limit get.
constexpr UINT timed_out_exit_code = ERROR_TIMEOUT;

// How often a job whose program has ended is asked whether it is empty: the bound on what a lost
// message costs.
constexpr auto poll_interval = std::chrono::milliseconds(250);

// A job that ends what is still in it when it is closed.
Result<unique_handle> kill_on_close_job() {
  unique_handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return fail(last_os_error());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
    return fail(last_os_error());
  return job;
}

// A listed process, to wait on and to ask whether it is in the job: with the full query right
// where it is granted (Wine's IsProcessInJob asks for it), else with the limited one, which is
// all Windows asks for and which it grants for more processes. None, with the last error set,
// where neither is granted or the process is gone.
unique_handle open_to_ask(DWORD id) {
  for (const DWORD query : {PROCESS_QUERY_INFORMATION, PROCESS_QUERY_LIMITED_INFORMATION}) {
    unique_handle process(OpenProcess(SYNCHRONIZE | query, FALSE, id));
    if (process || GetLastError() != ERROR_ACCESS_DENIED) return process;
  }
  return {};
}

// The processes of the job that are still running. The job's own count (ActiveProcesses) is not
// enough: Windows lowers it only once every reference to an ended process is released, and this
// program holds the handle of the one it started. So each process the job lists is asked
// whether it has ended; one that is gone altogether has, and so has one whose ID another
// process outside the job took meanwhile.
Result<unsigned long> active_processes(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting, nullptr))
    return fail(last_os_error());
  if (accounting.ActiveProcesses == 0) return 0ul;
  // Room for a few more than counted: processes may join meanwhile (ERROR_MORE_DATA then).
  for (DWORD room = accounting.ActiveProcesses + 8;; room *= 2) {
    std::vector<std::byte> storage(offsetof(JOBOBJECT_BASIC_PROCESS_ID_LIST, ProcessIdList) + room * sizeof(ULONG_PTR));
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(storage.data());
    if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, list, static_cast<DWORD>(storage.size()),
                                   nullptr)) {
      if (GetLastError() == ERROR_MORE_DATA) continue;
      return fail(last_os_error());
    }
    if (list->NumberOfProcessIdsInList < list->NumberOfAssignedProcesses) continue;
    unsigned long running = 0;
    for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) {
      const unique_handle process = open_to_ask(static_cast<DWORD>(list->ProcessIdList[i]));
      if (!process) {
        if (GetLastError() != ERROR_INVALID_PARAMETER) ++running;  // there, but not to be asked
        continue;
      }
      BOOL member = TRUE;  // where the system cannot tell, it counts
      if (IsProcessInJob(process.get(), job, &member) && !member) continue;
      if (WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0) ++running;
    }
    return running;
  }
}

// The attribute that lets the program inherit exactly the handles given, however many other
// inheritable handles this program holds at that moment (the pipes of a program started at the
// same time on another thread, say), as Chromium's launcher does.
class InheritOnly {
 public:
  explicit InheritOnly(std::array<HANDLE, 3> handles) : handles_(handles) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    if (!InitializeProcThreadAttributeList(list(), 1, 0, &size)) {
      error_ = last_os_error();
      return;
    }
    initialized_ = true;
    // The list keeps a pointer to the handles: they live as long as it does.
    if (!UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   sizeof(HANDLE) * handles_.size(), nullptr, nullptr))
      error_ = last_os_error();
  }
  InheritOnly(const InheritOnly&) = delete;
  InheritOnly& operator=(const InheritOnly&) = delete;
  ~InheritOnly() {
    if (initialized_) DeleteProcThreadAttributeList(list());
  }

  Result<LPPROC_THREAD_ATTRIBUTE_LIST> attributes() {
    if (error_) return fail(*error_);
    return list();
  }

 private:
  LPPROC_THREAD_ATTRIBUTE_LIST list() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()); }

  std::array<HANDLE, 3> handles_;
  std::vector<std::byte> storage_;
  bool initialized_ = false;
  std::optional<Error> error_;
};

// A thread-pool wait, unregistered once its callback has returned.
void unregister_wait(HANDLE wait) { UnregisterWaitEx(wait, INVALID_HANDLE_VALUE); }
using unique_wait = unique_any<HANDLE, unregister_wait>;

// The program's own end, which the port hears whether or not a job message follows.
void CALLBACK post_program_end(void* port, BOOLEAN) {
  PostQueuedCompletionStatus(static_cast<HANDLE>(port), 0, program_end_key, nullptr);
}

DWORD milliseconds_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INFINITE - 1));
}

}  // namespace

Result<void> join_job(const JobJoin& join) {
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{reinterpret_cast<void*>(join.key), join.port};
  if (!SetInformationJobObject(join.job, JobObjectAssociateCompletionPortInformation, &association,
                               sizeof association))
    return fail(last_os_error());
  if (!AssignProcessToJobObject(join.job, join.process)) return fail(last_os_error());
  return {};
}

std::wstring command_line(const std::filesystem::path& program, const std::vector<std::string>& args) {
  // The program name is parsed without escapes: quoted whole, it may hold blanks.
  std::wstring line = L"\"" + program.native() + L"\"";
  for (const auto& arg : args) {
    line += L' ';
    append_argument(line, to_utf16(arg));
  }
  return line;
}

// How a run ends: everything in it has ended, the grace after the program's own end is over
// with programs of its job still running, or its time limit has come while the program ran.
enum class Ending { running, ended, left_running, timed_out };

// Members go in reverse order: the reads are given up, the wait for the program's end is
// unregistered, and the job closes last, ending every process still in it.
struct RunningProcess::State {
  unique_handle job;  // none when the system refused one
  unique_handle port;
  unique_handle process;
  unique_wait program_end;
  std::chrono::steady_clock::time_point deadline;
  std::chrono::milliseconds grace{};
  std::optional<std::chrono::steady_clock::time_point> program_ended;  // when the port heard it
  unsigned long active = 0;  // the job's processes, when it was last asked
  std::optional<Error> without_job;
  OutputPipe out, err;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { end(); }

  // Ends what still runs: everything in the job, or the program alone without one.
  void end() const {
    if (job)
      TerminateJobObject(job.get(), timed_out_exit_code);
    else if (process)
      TerminateProcess(process.get(), timed_out_exit_code);
  }

  // Takes one report of the port; true when it may mean that the programs have ended.
  bool take_report(ULONG_PTR key, DWORD bytes, bool ok) {
    switch (key) {
      case output_key:
        out.completed(bytes, ok);
        return false;
      case error_key:
        err.completed(bytes, ok);
        return false;
      case job_key:
        return bytes == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO;
      case program_end_key:
        if (!program_ended) program_ended = std::chrono::steady_clock::now();
        return true;
      default:
        return false;
    }
  }

  // When the port is next to be given up on: the time limit, and once the program has ended
  // while its job still holds others, the next question to the job and the end of the grace.
  std::chrono::steady_clock::time_point next_look() const {
    if (!program_ended || !job) return deadline;
    return std::min({deadline, *program_ended + grace, std::chrono::steady_clock::now() + poll_interval});
  }

  // Whether the run is over, asked after a report that may mean so and whenever the port has
  // been quiet until next_look. Only the program's own end and the job's own count say that
  // everything has ended: a message alone may be lost, or come from a job nested in this one.
  Result<Ending> ending() {
    if (program_ended) {
      if (!job) return Ending::ended;
      VKT_TRY_ASSIGN(active, active_processes(job.get()));
      if (active == 0) return Ending::ended;
    }
    const auto now = std::chrono::steady_clock::now();
    if (program_ended && (now >= *program_ended + grace || now >= deadline)) return Ending::left_running;
    if (now >= deadline) return Ending::timed_out;
    return Ending::running;
  }
};

RunningProcess::RunningProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
RunningProcess::RunningProcess(RunningProcess&&) noexcept = default;
RunningProcess& RunningProcess::operator=(RunningProcess&&) noexcept = default;
RunningProcess::~RunningProcess() = default;

Result<RunningProcess> RunningProcess::start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                             std::chrono::milliseconds time_limit, const JobAssignment& assign_job,
                                             std::chrono::milliseconds grace) {
  auto state = std::make_unique<State>();
  state->grace = grace;
  state->port.reset(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
  if (!state->port) return fail(last_os_error());
  VKT_TRY_ASSIGN(state->job, kill_on_close_job());
  VKT_TRY_ASSIGN(auto input, empty_input());
  VKT_TRY_ASSIGN(auto output, state->out.open(state->port.get(), output_key));
  VKT_TRY_ASSIGN(auto errors, state->err.open(state->port.get(), error_key));
  InheritOnly inherited({input.get(), output.get(), errors.get()});
  VKT_TRY_ASSIGN(const auto attributes, inherited.attributes());

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = output.get();
  startup.StartupInfo.hStdError = errors.get();
  startup.lpAttributeList = attributes;

  std::wstring line = command_line(program, args);
  PROCESS_INFORMATION info{};
  // The application name is given, so nothing is looked up in the current folder or on PATH.
  // Console programs would otherwise open a window of their own in front of the user. The
  // program is held until it is in the job, so nothing it starts escapes the job.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                      &startup.StartupInfo, &info))
    return fail(last_os_error());
  state->process.reset(info.hProcess);
  const unique_handle thread(info.hThread);
  const JobJoin join{state->job.get(), state->process.get(), state->port.get(), job_key};
  if (auto joined = (assign_job ? assign_job : join_job)(join); !joined) {
    // Windows 7 has no nested jobs, and a parent job may forbid both breakaway and nesting: the
    // program still runs, alone, rather than every command failing.
    state->without_job = std::move(joined).error();
    state->job.reset();
  }
  if (!RegisterWaitForSingleObject(state->program_end.put(), state->process.get(), post_program_end,
                                   state->port.get(), INFINITE, WT_EXECUTEONLYONCE))
    return fail(last_os_error());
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
  // One wait for whichever comes first: output on either pipe, the program's own end, a job
  // message or the next look at the job. Not the end of the pipes: a program outside the job may
  // have them too (Wine's desktop process, started by dxdiag).
  auto ending = Ending::running;
  while (ending == Ending::running) {
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    const bool ok =
        GetQueuedCompletionStatus(s.port.get(), &bytes, &key, &overlapped, milliseconds_until(s.next_look()));
    // A failed read comes with its OVERLAPPED; without one the wait itself failed or timed out.
    if (!ok && !overlapped) {
      if (GetLastError() != WAIT_TIMEOUT) return fail(last_os_error());
    } else if (!s.take_report(key, bytes, ok)) {
      continue;
    }
    VKT_TRY_ASSIGN(ending, s.ending());
  }
  // What is still running is ended: the program at its time limit, or what it left behind.
  if (ending != Ending::ended) s.end();
  // Everything the programs wrote before they ended has been reported by now; what has not
  // would come from writers outside the job, which are not waited for.
  for (;;) {
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    const bool ok = GetQueuedCompletionStatus(s.port.get(), &bytes, &key, &overlapped, 0);
    if (!ok && !overlapped) break;
    s.take_report(key, bytes, ok);
  }
  s.out.give_up();
  s.err.give_up();

  const bool timed_out = ending == Ending::timed_out;
  DWORD code = timed_out_exit_code;
  if (!timed_out && !GetExitCodeProcess(s.process.get(), &code)) return fail(last_os_error());
  const unsigned long left_running = ending == Ending::left_running ? s.active : 0;
  return ProcessOutput{s.out.take(), s.err.take(), code, timed_out, left_running, s.without_job};
}

void RunningProcess::end() const { state_->end(); }

Result<ProcessOutput> run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                                  std::chrono::milliseconds time_limit, const JobAssignment& assign_job,
                                  std::chrono::milliseconds grace) {
  VKT_TRY_ASSIGN(auto running, RunningProcess::start(program, args, time_limit, assign_job, grace));
  return running.finish();
}

}  // namespace vkt::platform
