/*
 * Finds the pointer through which this program calls an imported function, by walking the
 * executable's headers in memory, and swaps it. The constructor keeps the old pointer and the
 * destructor writes it back, so patches of the same function must end in reverse order. Calls made
 * by other modules go through their own tables and are unaffected.
 */
#include "support/import_patch.h"

#include <windows.h>

#include <string>

namespace vkt::test {
namespace {

// The import address table entry of `function` in this program, whichever DLL it comes from.
void** import_slot(std::string_view function) {
  // The module handle of the executable is its load address, from which the header offsets below
  // count.
  const auto base = reinterpret_cast<const BYTE*>(GetModuleHandleW(nullptr));
  const auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return nullptr;
  for (auto dll = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); dll->Name; ++dll) {
    // The names are in the lookup table; the addresses the loader wrote, in the address table.
    auto name = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
    auto address = reinterpret_cast<IMAGE_THUNK_DATA*>(const_cast<BYTE*>(base) + dll->FirstThunk);
    // Both tables run in step, entry 3 of one naming the address in entry 3 of the other; a zero
    // entry ends them.
    for (; name->u1.AddressOfData; ++name, ++address) {
      // An import by ordinal carries no name to compare.
      if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) continue;
      const auto by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
      if (function == reinterpret_cast<const char*>(by_name->Name))
        return reinterpret_cast<void**>(&address->u1.Function);
    }
  }
  return nullptr;
}

void write_slot(void** slot, void* value) {
  DWORD protection = 0;
  if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) return;
  *slot = value;
  VirtualProtect(slot, sizeof *slot, protection, &protection);
}

}  // namespace

// GetProcAddress looks in kernel32's exports, which a patched import entry does not change.
void* system_function_address(const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name));
}

ImportPatch::ImportPatch(std::string_view function, void* replacement) : slot_(import_slot(function)) {
  if (!slot_) return;
  original_ = *slot_;
  write_slot(slot_, replacement);
}

ImportPatch::~ImportPatch() {
  if (slot_) write_slot(slot_, original_);
}

}  // namespace vkt::test
