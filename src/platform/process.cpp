#include "platform/process.h"

#include <windows.h>

#include <system_error>
#include <thread>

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
  if (!CreatePipe(&read, &write, &inherit, 0)) return std::unexpected(last_os_error());
  Pipe pipe{unique_handle(read), unique_handle(write)};
  const HANDLE ours = child_reads ? pipe.write.get() : pipe.read.get();
  if (!SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0)) return std::unexpected(last_os_error());
  return pipe;
}

// Reads until the writer side is closed by the program (and everything it started).
std::string read_all(HANDLE pipe) {
  std::string bytes;
  char buffer[16 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
    bytes.append(buffer, got);
  }
  return bytes;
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

Result<ProcessOutput> run_process(const std::filesystem::path& program, const std::vector<std::string>& args) {
  auto input = make_pipe(true);
  if (!input) return std::unexpected(input.error());
  input->write.reset();  // nothing is ever written: the program reads end of file at once
  auto output = make_pipe(false);
  if (!output) return std::unexpected(output.error());
  auto errors = make_pipe(false);
  if (!errors) return std::unexpected(errors.error());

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
    return std::unexpected(last_os_error());
  const unique_handle process(info.hProcess);
  const unique_handle thread(info.hThread);
  // Only the program may hold the writing ends now, so the reads end when it does.
  input->read.reset();
  output->write.reset();
  errors->write.reset();

  // Both pipes are drained at once: a program that fills one while we wait on the other
  // would otherwise block for ever.
  ProcessOutput result;
  std::thread error_reader;
  try {
    error_reader = std::thread([&] { result.err = read_all(errors->read.get()); });
  } catch (const std::system_error& e) {
    TerminateProcess(process.get(), 1);
    return fail(std::string("cannot read the output of a program: ") + e.what());
  }
  result.out = read_all(output->read.get());
  error_reader.join();

  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) return std::unexpected(last_os_error());
  result.exit_code = code;
  return result;
}

}  // namespace vkt::platform
