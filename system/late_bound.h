// Functions of newer Windows, looked up at run time so that the program
// still starts on a Windows that lacks them.
#pragma once

#include <windows.h>

namespace tavrin::ui {

// The function name of a system DLL already loaded (user32, shell32,
// kernel32, ...), as type F; nullptr where this Windows has none.
template <class F>
F LateBound(const wchar_t* module, const char* name) {
  HMODULE dll = GetModuleHandleW(module);
  return dll ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name))) : nullptr;
}

}  // namespace tavrin::ui
