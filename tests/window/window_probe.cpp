// Reads the window program's client area as a screen reader does, through Active
// Accessibility from another process, and the clipboard as another program pastes it; prints
// what it finds as JSON for the window tests:
//
//   window_probe dump                      the client object and its children, one JSON object
//   window_probe press CHILD               the child's default action; prints the HRESULT
//   window_probe watch CHILD SECONDS TEXT  each new name of the child, one JSON string a line,
//                                          until a name holds TEXT or the time is up
//   window_probe clipboard                 the clipboard's text, one JSON string
#include <windows.h>
#include <oleacc.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/clipboard.h"
#include "platform/com_apartment.h"
#include "platform/unique_handle.h"
#include "platform/utf.h"
#include "formats/json_writer.h"

namespace {

using vkt::platform::com_ptr;

void print(const std::string& line) {
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

VARIANT child_id(long id) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = id;
  return v;
}

std::string take(BSTR text) {
  if (!text) return {};
  std::string utf8 = vkt::platform::to_utf8(text);
  SysFreeString(text);
  return utf8;
}

std::string json_text(const std::string& text) {
  std::string out;
  vkt::append_json_string(out, text);
  return out;
}

// Pieces appended one by one (GCC 12 mistakes `"literal" + std::string&&` for an overlapping copy).
void append(std::string& out, std::initializer_list<std::string> parts) {
  for (const auto& part : parts) out += part;
}

long number(HRESULT hr, const VARIANT& v) { return SUCCEEDED(hr) && v.vt == VT_I4 ? v.lVal : -1; }

std::string describe(IAccessible& object, long id) {
  const VARIANT child = child_id(id);
  BSTR name = nullptr, value = nullptr, description = nullptr, action = nullptr;
  object.get_accName(child, &name);
  object.get_accValue(child, &value);
  object.get_accDescription(child, &description);
  object.get_accDefaultAction(child, &action);
  VARIANT role, state;
  VariantInit(&role);
  VariantInit(&state);
  const long role_number = number(object.get_accRole(child, &role), role);
  const long state_number = number(object.get_accState(child, &state), state);
  long left = 0, top = 0, width = 0, height = 0;
  const HRESULT located = object.accLocation(&left, &top, &width, &height, child);
  std::string out;
  append(out, {"{\"id\":", std::to_string(id), ",\"role\":", std::to_string(role_number), ",\"state\":",
               std::to_string(state_number), ",\"name\":", json_text(take(name)), ",\"value\":",
               json_text(take(value)), ",\"description\":", json_text(take(description)), ",\"action\":",
               json_text(take(action)), ",\"location\":"});
  if (located == S_OK)
    append(out, {"[", std::to_string(left), ",", std::to_string(top), ",", std::to_string(width), ",",
                 std::to_string(height), "]"});
  else
    out += "null";
  return out + "}";
}

int run(const std::vector<std::wstring>& args) {
  if (args.size() == 1 && args[0] == L"clipboard") {
    const auto text = vkt::platform::clipboard_text();
    print(json_text(text ? *text : text.error().text));
    return text ? 0 : 1;
  }
  const HWND window = FindWindowW(L"VKTToolsWindow", nullptr);
  if (!window) {
    print("{\"error\":\"no window\"}");
    return 1;
  }
  com_ptr<IAccessible> object;
  const HRESULT got = AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                                 reinterpret_cast<void**>(object.put()));
  if (FAILED(got) || !object) {
    print("{\"error\":\"no accessible object\",\"hresult\":" + std::to_string(got) + "}");
    return 1;
  }
  const std::wstring command = args.empty() ? L"dump" : args[0];
  if (command == L"dump") {
    long count = 0;
    object->get_accChildCount(&count);
    VARIANT focus;
    VariantInit(&focus);
    const long focused = number(object->get_accFocus(&focus), focus);
    std::string out = "{\"self\":";
    out += describe(*object.get(), CHILDID_SELF);
    append(out, {",\"focus\":", std::to_string(focused), ",\"children\":["});
    for (long id = 1; id <= count; ++id) append(out, {id > 1 ? "," : "", describe(*object.get(), id)});
    print(out + "]}");
    return 0;
  }
  if (command == L"press" && args.size() == 2) {
    const HRESULT hr = object->accDoDefaultAction(child_id(std::stol(args[1])));
    print(std::to_string(hr));
    return SUCCEEDED(hr) ? 0 : 1;
  }
  if (command == L"watch" && args.size() == 4) {
    const VARIANT child = child_id(std::stol(args[1]));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::stol(args[2]));
    const std::string stop = vkt::platform::to_utf8(args[3]);
    std::string last;
    while (std::chrono::steady_clock::now() < deadline) {
      BSTR name = nullptr;
      object->get_accName(child, &name);
      const std::string now = take(name);
      if (now != last) {
        print(json_text(now));
        last = now;
        if (now.find(stop) != std::string::npos) return 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 1;
  }
  print("{\"error\":\"usage\"}");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const vkt::platform::ComApartment com;
  return run(std::vector<std::wstring>(argv + 1, argv + argc));
}
