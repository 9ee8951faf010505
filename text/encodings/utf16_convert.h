// UTF-8 <-> UTF-16 in portable code, strict both ways, a vector at a time
// on the CPUs that can: the clipboard's text crosses it twice per use.
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "system/secret.h"
#include "text/text_paths.h"

namespace tavrin {

// A unit of UTF-16: char16_t everywhere, and wchar_t where it has 16 bits
// (Windows), so that the Win32 edge needs no copy between the two.
template <class Unit>
concept Utf16Unit = (std::same_as<Unit, char16_t> || std::same_as<Unit, wchar_t>) && sizeof(Unit) == 2;

// The UTF-16 of a UTF-8 text. Throws ETextEncoding ("not valid UTF-8") on
// an overlong form, an encoded surrogate, a value past U+10FFFF, a cut
// sequence or a stray continuation byte.
template <Utf16Unit Unit = char16_t>
std::basic_string<Unit> Utf16OfUtf8(std::string_view utf8);
// The same on one path only (which the CPU must support).
template <Utf16Unit Unit = char16_t>
std::basic_string<Unit> Utf16OfUtf8(std::string_view utf8, TTextPath path);

// The same written into memory of the caller's: room(n) gives space for
// the n units (and may throw); the text is checked as it is written, so
// on an error part of that space may hold the text before it.
template <Utf16Unit Unit>
void Utf16OfUtf8Into(std::string_view utf8, const std::function<Unit*(size_t units)>& room);

// The UTF-8 of UTF-16 text. Throws ETextEncoding ("not valid UTF-16 (a
// lone surrogate)") on a surrogate that is not half of a pair. As a
// std::string, or as a TSecretString for a secret text (the clipboard's).
template <class String = std::string, Utf16Unit Unit>
String Utf8OfUtf16(const Unit* utf16, size_t length);
template <class String = std::string, Utf16Unit Unit>
String Utf8OfUtf16(const Unit* utf16, size_t length, TTextPath path);

inline std::string Utf8OfUtf16(std::u16string_view utf16) { return Utf8OfUtf16(utf16.data(), utf16.size()); }
inline std::string Utf8OfUtf16(std::u16string_view utf16, TTextPath path) {
  return Utf8OfUtf16(utf16.data(), utf16.size(), path);
}

}  // namespace tavrin
