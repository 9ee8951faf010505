// The Win32 edge's converters, on the portable one: wchar_t is a UTF-16
// unit on Windows, so the strings convert in place of a copy.
#include "system/utf16.h"

#include "text/encodings/utf16_convert.h"

namespace tavrin {

static_assert(sizeof(wchar_t) == 2, "Windows' wchar_t is a UTF-16 unit");

std::wstring WideOfUtf8(std::string_view utf8) { return Utf16OfUtf8<wchar_t>(utf8); }

std::string Utf8OfWide(const wchar_t* wide, size_t length) { return Utf8OfUtf16(wide, length); }

}  // namespace tavrin
