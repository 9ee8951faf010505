// The program behind a clipboard copy: the file name of the process that
// owns a window, and the list of programs whose copies are left alone.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tavrin {

// The file name ("Code.exe") of the program a window belongs to, in UTF-8;
// empty when it cannot be told.
std::string ProgramOfWindow(HWND window);
// File names compared as Windows compares them (letter case aside).
bool SameFileName(const std::string& a, const std::string& b);
// Whether name is one of the list's.
// Whether a copy of this program (empty: its name could not be told) is
// left alone in watch mode: listed, or nameless while the list is not
// empty (it may be a listed one).
bool LeftAloneCopy(const std::vector<std::string>& list, const std::string& program);
bool ListedProgram(const std::vector<std::string>& list, const std::string& name);
// A name the user typed for the list: the text of the error when it is no
// file name (blank, or a path), else empty.
std::string ProgramNameError(const std::string& name);

}  // namespace tavrin
