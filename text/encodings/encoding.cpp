// Text between encodings, the same on every system (see ConvertText in
// system/platform.h): encoding names and code page 932's single bytes here,
// the conversion itself by the system's converter.
#include <string>
#include <string_view>

#include "system/platform.h"
#include "text/encodings/text_bytes.h"

namespace tavrin {

namespace {

// Every name of Shift-JIS means Windows' code page 932, as on Windows;
// names of UTF-8 are spelt one way.
std::string EncodingName(const std::string& name) {
  const std::string upper = AsciiUpper(name);
  if (upper == "UTF-8" || upper == "UTF8") return "UTF-8";
  for (const char* alias : {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "MS_KANJI", "CSSHIFTJIS", "WINDOWS-31J",
                            "MS932", "CP932", "IBM-943", "PCK"})
    if (upper == alias) return "CP932";
  return name;
}

// The single bytes that Windows' code page 932 reads as characters of
// their own and other systems' converters do not: that character in UTF-8,
// or nullptr.
const char* Cp932Extra(unsigned char c) {
  switch (c) {
    case 0x80: return "\xC2\x80";
    case 0xA0: return "\xEF\xA3\xB0";
    case 0xFD: return "\xEF\xA3\xB1";
    case 0xFE: return "\xEF\xA3\xB2";
    case 0xFF: return "\xEF\xA3\xB3";
    default: return nullptr;
  }
}

// Where the first of those bytes stands as a character of its own in
// Shift-JIS text (not as the second byte of a pair); npos when nowhere.
size_t FindCp932Extra(std::string_view sjis, size_t from = 0) {
  for (size_t i = from; i < sjis.size();) {
    const auto c = static_cast<unsigned char>(sjis[i]);
    if (Cp932Extra(c)) return i;
    i += IsShiftJisLead(c) ? 2 : 1;
  }
  return std::string::npos;
}

}  // namespace

bool ConvertText(std::string_view text, const std::string& from, const std::string& to, TSecretString& out) {
  const std::string source = EncodingName(from), target = EncodingName(to);
  out.WipeAll();
  if (source == "CP932" && target != "CP932") {
    // Converted around those bytes, each read as Windows reads it.
    TSecretString piece;
    size_t done = 0;
    for (size_t at = FindCp932Extra(text); at != std::string::npos; at = FindCp932Extra(text, done)) {
      if (!SystemConvert(text.substr(done, at - done), source, target, piece)) return false;
      out += piece;
      if (!SystemConvert(Cp932Extra(static_cast<unsigned char>(text[at])), "UTF-8", target, piece))
        return false;
      out += piece;
      done = at + 1;
    }
    if (done == 0) return SystemConvert(text, source, target, out);
    if (!SystemConvert(text.substr(done), source, target, piece)) return false;
    out += piece;
    return true;
  }
  if (!SystemConvert(text, source, target, out)) return false;
  // Those characters are never written as those bytes: other systems could
  // not read them back.
  if (target == "CP932" && source != "CP932" && FindCp932Extra(out) != std::string::npos) {
    out.WipeAll();
    return false;
  }
  return true;
}

bool ConvertText(std::string_view text, const std::string& from, const std::string& to, std::string& out) {
  TSecretString converted;
  const bool ok = ConvertText(text, from, to, converted);
  out.assign(converted.View());
  return ok;
}

}  // namespace tavrin
