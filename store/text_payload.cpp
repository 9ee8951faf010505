#include "text_payload.h"

#include <utility>

#include "store/platform.h"

namespace tavrin {

namespace {

bool IsAscii(const std::string& s) {
  unsigned char any = 0;
  for (const char c : s) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

}  // namespace

TPayload PayloadOfText(std::string utf8) {
  TPayload p;
  // ASCII is the same bytes in both: no conversion needed.
  if (IsAscii(utf8)) {
    p.Bytes = std::move(utf8);
    return p;
  }
  std::string sjis, back;
  // The way back must give the same text: no default character and no
  // best-fit mapping (a yen sign is not a backslash).
  if (ConvertText(utf8, "UTF-8", "CP932", sjis) && ConvertText(sjis, "CP932", "UTF-8", back) &&
      back == utf8) {
    p.Form = TPayloadForm::ShiftJis;
    p.Bytes = std::move(sjis);
    return p;
  }
  if (!ConvertText(utf8, "UTF-8", "UTF-8", back))
    throw ETextEncoding("the text is not valid UTF-8");
  p.Form = TPayloadForm::Utf8;
  p.Bytes = std::move(utf8);
  return p;
}

bool TextOfPayload(const TPayload& payload, std::string& utf8) {
  if (IsAscii(payload.Bytes)) {
    utf8 = payload.Bytes;
    return true;
  }
  if (payload.Form == TPayloadForm::Utf8) return ConvertText(payload.Bytes, "UTF-8", "UTF-8", utf8);
  return ConvertText(payload.Bytes, "CP932", "UTF-8", utf8);
}

const char* PayloadTag(TPayloadForm form) {
  return form == TPayloadForm::Utf8 ? kTagUtf8 : kTagShiftJis;
}

TPayloadForm PayloadFormOfTag(const std::string& tag) {
  return tag == kTagUtf8 ? TPayloadForm::Utf8 : TPayloadForm::ShiftJis;
}

}  // namespace tavrin
