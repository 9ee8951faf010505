#include "text_payload.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "store/platform.h"

namespace tavrin {

bool IsAscii(std::string_view s) {
  unsigned char any = 0;
  for (const char c : s) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

bool IsUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  while (p < end) {
    // Eight ASCII bytes at a time: most text is mostly ASCII.
    uint64_t word;
    if (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080u) == 0)) {
      p += 8;
      continue;
    }
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    // The lead byte fixes the length and the range of the second byte.
    int more;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
      return false;
    }
    if (end - p <= more || p[1] < low || p[1] > high) return false;
    for (int i = 2; i <= more; ++i)
      if ((p[i] & 0xC0) != 0x80) return false;
    p += more + 1;
  }
  return true;
}

TPayload PayloadOfText(std::string utf8) {
  TPayload p;
  // ASCII is the same bytes in both: no conversion needed.
  if (IsAscii(utf8)) {
    p.Bytes = std::move(utf8);
    return p;
  }
  // The way back must give the same text: no default character and no
  // best-fit mapping (a yen sign is not a backslash). Checked a piece of
  // whole characters at a time, so that no second copy of a large text
  // is ever held.
  constexpr size_t kPiece = 1 << 20;
  std::string sjis, piece, part, back;
  sjis.reserve(utf8.size());  // never longer than its UTF-8
  bool same = true;
  for (size_t at = 0; same && at < utf8.size();) {
    size_t end = std::min(utf8.size(), at + kPiece);
    while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) ++end;
    piece.assign(utf8, at, end - at);
    same = ConvertText(piece, "UTF-8", "CP932", part) && ConvertText(part, "CP932", "UTF-8", back) &&
           back == piece;
    sjis += part;
    at = end;
  }
  if (same) {
    p.Form = TPayloadForm::ShiftJis;
    p.Bytes = std::move(sjis);
    return p;
  }
  if (!IsUtf8(utf8)) throw ETextEncoding("the text is not valid UTF-8");
  p.Form = TPayloadForm::Utf8;
  p.Bytes = std::move(utf8);
  return p;
}

bool TextOfPayload(TPayload payload, std::string& utf8) {
  if (IsAscii(payload.Bytes) ||
      (payload.Form == TPayloadForm::Utf8 && IsUtf8(payload.Bytes))) {
    utf8 = std::move(payload.Bytes);
    return true;
  }
  if (payload.Form == TPayloadForm::Utf8) return false;
  return ConvertText(payload.Bytes, "CP932", "UTF-8", utf8);
}

const char* PayloadTag(TPayloadForm form) {
  return form == TPayloadForm::Utf8 ? kTagUtf8 : kTagShiftJis;
}

TPayloadForm PayloadFormOfTag(const std::string& tag) {
  return tag == kTagUtf8 ? TPayloadForm::Utf8 : TPayloadForm::ShiftJis;
}

}  // namespace tavrin
