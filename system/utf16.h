// UTF-8 and UTF-16, converted at the Win32 edge: texts and paths are UTF-8
// inside the program, and UTF-16 only where a ...W function takes them.
#pragma once

#include <string>
#include <string_view>

namespace tavrin {

// Strict both ways: throws ETextEncoding on text that is not valid UTF-8,
// or on a lone surrogate.
std::wstring WideOfUtf8(std::string_view utf8);
std::string Utf8OfWide(const wchar_t* wide, size_t length);
inline std::string Utf8OfWide(const std::wstring& wide) { return Utf8OfWide(wide.data(), wide.size()); }

}  // namespace tavrin
