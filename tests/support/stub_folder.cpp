/*
 * Turns scripts into runnable programs and reads back what their runs left behind. StubScript
 * gathers one text line per step; `add` copies the stub executable under the program's name and
 * writes that text beside it as a .stub file. The records of a run sit in the same folder under
 * the same stem, with the extensions .runs, .stdin, .pid and .console. These files are the only
 * link between test and stub, so a record read before the program has written it comes back empty.
 */
#include "support/stub_folder.h"

#include <windows.h>

#include <sstream>

#include <gtest/gtest.h>

#include "platform/unique_handle.h"
#include "support/stub_script.h"

namespace vkt::test {

StubScript& StubScript::out(std::string_view bytes, unsigned long times) {
  // out("Hi", 3) adds the line "out 4869 3". Empty bytes add no step, as the missing hex word
  // would put the count in its place.
  if (!bytes.empty()) text_ += "out " + to_hex(bytes) + " " + std::to_string(times) + "\n";
  return *this;
}

StubScript& StubScript::err(std::string_view bytes, unsigned long times) {
  if (!bytes.empty()) text_ += "err " + to_hex(bytes) + " " + std::to_string(times) + "\n";
  return *this;
}

StubScript& StubScript::write_arg_file(int index, std::string_view bytes) {
  text_ += "write-arg " + std::to_string(index) + " " + to_hex(bytes) + "\n";
  return *this;
}

StubScript& StubScript::read_stdin() {
  text_ += "read-stdin\n";
  return *this;
}

StubScript& StubScript::sleep(unsigned long milliseconds) {
  text_ += "sleep " + std::to_string(milliseconds) + "\n";
  return *this;
}

StubScript& StubScript::spawn(std::string_view name) {
  text_ += "spawn " + std::string(name) + "\n";
  return *this;
}

StubScript& StubScript::nested_job(std::string_view name) {
  text_ += "nested-job " + std::string(name) + "\n";
  return *this;
}

StubScript& StubScript::write_pid() {
  text_ += "write-pid\n";
  return *this;
}

StubScript& StubScript::report_console() {
  text_ += "report-console\n";
  return *this;
}

StubScript& StubScript::exit(unsigned long code) {
  text_ += "exit " + std::to_string(code) + "\n";
  return *this;
}

fs::path stub_executable() {
  // The test build puts the stub into tests/stubs, beside the folders of the test programs.
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(std::wstring(self, n)).parent_path().parent_path() / L"stubs" / L"vkt_stub.exe";
}

void StubFolder::add(std::string_view name, const StubScript& script) {
  const fs::path target = program(name);
  // FALSE allows overwriting, so adding a name again replaces its program and its script.
  if (!CopyFileW(stub_executable().c_str(), target.c_str(), FALSE))
    ADD_FAILURE() << "cannot copy the stub program to " << target.string() << ": error " << GetLastError();
  fs::path script_path = target;
  // replace_extension changes script_path itself, hence the copy of target: arp.exe becomes
  // arp.stub.
  write_text(script_path.replace_extension(L".stub"), script.text());
}

fs::path StubFolder::program(std::string_view name) const {
  // The extension is appended, not replaced, so "a.b" gives "a.b.exe". Characters are widened one
  // by one, which suits ASCII names only.
  return dir_.path() / (fs::path(std::wstring(name.begin(), name.end())) += L".exe");
}

std::vector<std::vector<std::string>> StubFolder::runs(std::string_view name) const {
  fs::path record = program(name);
  std::istringstream lines(read_text(record.replace_extension(L".runs")));
  std::vector<std::vector<std::string>> runs;
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> args;
    std::istringstream words(line);
    // Each line is a run and each word an argument: one leading character, then the hex form. That
    // character keeps an empty argument visible as a word; after it, "2f61" decodes to "/a" and
    // nothing decodes to "".
    for (std::string word; words >> word;) args.push_back(from_hex(std::string_view(word).substr(1)));
    runs.push_back(std::move(args));
  }
  return runs;
}

std::string StubFolder::stdin_bytes(std::string_view name) const {
  fs::path record = program(name);
  return read_text(record.replace_extension(L".stdin"));
}

unsigned long StubFolder::pid(std::string_view name) const {
  fs::path record = program(name);
  const std::string text = read_text(record.replace_extension(L".pid"));
  return text.empty() ? 0 : std::stoul(text);
}

bool StubFolder::has_ended(std::string_view name) const {
  const auto id = pid(name);
  if (id == 0) return false;
  // An ID that can no longer be opened counts as ended. Otherwise the wait lasts up to ten seconds
  // and returns as soon as the process ends.
  const platform::unique_handle process(OpenProcess(SYNCHRONIZE, FALSE, id));
  return !process || WaitForSingleObject(process.get(), 10000) == WAIT_OBJECT_0;
}

std::string StubFolder::console_report(std::string_view name) const {
  fs::path record = program(name);
  return read_text(record.replace_extension(L".console"));
}

std::function<fs::path(std::string_view)> StubFolder::resolver() const {
  // The lambda holds a copy of the path, so it does not refer to this object, but the folder
  // itself is deleted with the StubFolder. It does not check that the program was added.
  return [folder = dir_.path()](std::string_view name) {
    return folder / (fs::path(std::wstring(name.begin(), name.end())) += L".exe");
  };
}

void install_working_programs(StubFolder& stubs) {
  stubs.add("powershell", StubScript().out("Name     Status\r\nSpooler  Running\r\n"));
  // This report goes into the file named by the second argument, not to standard output as for the
  // others.
  stubs.add("dxdiag", StubScript().write_arg_file(2, "DxDiag report"));
  stubs.add("systeminfo", StubScript().out("Host Name: TEST-PC\r\n"));
  stubs.add("ipconfig", StubScript().out("Windows IP Configuration\r\n"));
  stubs.add("netstat", StubScript().out("Active Connections\r\n"));
  stubs.add("arp", StubScript().out("Interface: 10.0.0.1\r\n"));
}

}  // namespace vkt::test
