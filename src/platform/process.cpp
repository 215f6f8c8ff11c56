#include "platform/process.h"

#include <windows.h>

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

struct Pipe {
  unique_handle read;
  unique_handle write;
};

// A pipe whose `child_end` side is inherited by the program and whose other side stays ours.
Result<Pipe> make_pipe(bool child_reads) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return fail(last_os_error());
  Pipe pipe{unique_handle(read), unique_handle(write)};
  const HANDLE ours = child_reads ? pipe.write.get() : pipe.read.get();
  if (!SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0)) return fail(last_os_error());
  return pipe;
}

// One output pipe of the program, read as far as it has data, never waiting for more.
class OutputReader {
 public:
  explicit OutputReader(HANDLE pipe) : pipe_(pipe) {}

  // Reads what the pipe holds at this moment, and no more; false when it held nothing.
  bool read_available() {
    if (closed_) return false;
    DWORD available = 0;
    if (!PeekNamedPipe(pipe_, nullptr, 0, nullptr, &available, nullptr)) {
      closed_ = true;  // every writer is gone and everything has been read
      return false;
    }
    const bool any = available > 0;
    while (available > 0) {
      const size_t old_size = bytes_.size();
      bytes_.resize(old_size + available);
      DWORD got = 0;
      if (!ReadFile(pipe_, bytes_.data() + old_size, available, &got, nullptr) || got == 0) {
        bytes_.resize(old_size);
        closed_ = true;
        break;
      }
      bytes_.resize(old_size + got);
      available -= got;
    }
    return any;
  }

  std::string take() { return std::move(bytes_); }

 private:
  HANDLE pipe_;
  bool closed_ = false;
  std::string bytes_;
};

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

Result<ProcessOutput> run_process(const std::filesystem::path& program, const std::vector<std::string>& args) {
  auto input = make_pipe(true);
  if (!input) return fail(input.error());
  input->write.reset();  // nothing is ever written: the program reads end of file at once
  auto output = make_pipe(false);
  if (!output) return fail(output.error());
  auto errors = make_pipe(false);
  if (!errors) return fail(errors.error());

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input->read.get();
  startup.hStdOutput = output->write.get();
  startup.hStdError = errors->write.get();

  std::wstring line = command_line(program, args);
  PROCESS_INFORMATION info{};
  // The application name is given, so nothing is looked up in the current folder or on PATH.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
    return fail(last_os_error());
  const unique_handle process(info.hProcess);
  const unique_handle thread(info.hThread);
  // Only the program (and what it starts) holds the writing ends now.
  input->read.reset();
  output->write.reset();
  errors->write.reset();

  // Both pipes are drained while the program runs: one that fills either pipe while we wait on
  // the other would otherwise block for ever. The end is the end of the program itself, not of
  // its pipes, which programs it starts may inherit and keep open (dxdiag starting a desktop
  // process under Wine does).
  OutputReader out(output->read.get()), err(errors->read.get());
  const auto read_both = [&] {
    const bool from_out = out.read_available();
    const bool from_err = err.read_available();
    return from_out || from_err;
  };
  for (;;) {
    if (read_both()) continue;
    if (WaitForSingleObject(process.get(), 10) != WAIT_TIMEOUT) break;
  }
  // Everything it wrote before it ended is in the pipes by now.
  read_both();

  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) return fail(last_os_error());
  return ProcessOutput{out.take(), err.take(), code};
}

}  // namespace vkt::platform
