// Which bytes an envelope carries for a text, in one place for the program
// and the command-line tool: Shift-JIS (code page 932, the format's own
// text encoding, tag "Ruzo") whenever the text converts to it and back
// unchanged, so that peers read it as always; otherwise UTF-8 (tag "Ruz8"),
// so that no character is ever lost.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrin {

enum class TPayloadForm { ShiftJis, Utf8 };

constexpr char kTagShiftJis[] = "Ruzo";
constexpr char kTagUtf8[] = "Ruz8";

struct TPayload {
  TPayloadForm Form = TPayloadForm::ShiftJis;
  std::string Bytes;
};

// A text that is not valid in the encoding it claims.
class ETextEncoding : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The payload of a UTF-8 text. Throws ETextEncoding when it is not UTF-8.
// Given a text it may keep (std::move), it takes its bytes without a copy.
TPayload PayloadOfText(std::string utf8);

// The UTF-8 text of a payload; false when its bytes are not valid in their
// form (armour from a peer that sealed bytes of another encoding). Given a
// payload it may keep (std::move), it takes UTF-8 and ASCII without a copy.
bool TextOfPayload(TPayload payload, std::string& utf8);

// The same text written to sink a piece at a time, never held whole; false,
// and nothing written, when the payload's bytes are not valid in its form.
bool WriteTextOfPayload(const TPayload& payload, const std::function<void(const char*, size_t)>& sink);

// Well-formed UTF-8: no overlong form, surrogate or value past U+10FFFF.
bool IsUtf8(std::string_view text);
bool IsAscii(std::string_view text);

// The envelope tag of a form, and the form a tag names (anything but
// "Ruz8" is the format's own Shift-JIS).
const char* PayloadTag(TPayloadForm form);
TPayloadForm PayloadFormOfTag(const std::string& tag);

}  // namespace tavrin
