// Which bytes an envelope carries for a text, in one place for the program
// and the command-line tool: Shift-JIS (code page 932, the format's own
// text encoding, tag "Ruzo") whenever the text converts to it and back
// unchanged, so that peers read it as always; otherwise UTF-8 (tag "Ruz8"),
// so that no character is ever lost.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "text/text_paths.h"
#include "system/secret.h"
#include "text/fill_ahead.h"

namespace tavrin {

struct TShiftJisBlockForms;

enum class TPayloadForm { ShiftJis, Utf8 };

constexpr char kTagShiftJis[] = "Ruzo";
constexpr char kTagUtf8[] = "Ruz8";

// The bytes are a text's, a secret: they wipe themselves.
struct TPayload {
  TPayloadForm Form = TPayloadForm::ShiftJis;
  TSecretString Bytes;
};

// A text that is not valid in the encoding it claims.
class ETextEncoding : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The payload of a UTF-8 text. Throws ETextEncoding when it is not UTF-8.
// Given a text it may keep (std::move), it takes its bytes without a copy.
TPayload PayloadOfText(TSecretString utf8);

// Texts from this long on go to and from Shift-JIS through a table filled
// one character at a time (TShiftJisEncoder), shorter ones through the
// system's converter whole.
constexpr size_t kShiftJisTableMin = 64 << 10;

// The Shift-JIS payload of a large UTF-8 text that arrives in pieces (cut
// anywhere), character by character as PayloadOfText makes it. False once
// a character has no exact Shift-JIS form, or is no UTF-8 of one to three
// bytes: PayloadOfText of the whole text then decides.
class TShiftJisEncoder {
 public:
  // bound: the text's length, or more; its room is taken once.
  // path: AVX-512 or AVX2 takes whole blocks a vector at a time where the
  // CPU can.
  explicit TShiftJisEncoder(size_t bound, TTextPath path = BestTextPath());
  ~TShiftJisEncoder();
  TShiftJisEncoder(const TShiftJisEncoder&) = delete;
  TShiftJisEncoder& operator=(const TShiftJisEncoder&) = delete;
  bool Put(std::string_view utf8);
  // The Shift-JIS of all the pieces; false when a character was left cut.
  bool Finish(TSecretString& sjis);
  // The Shift-JIS written since the last Forget, which lets it go: a
  // caller that moves it elsewhere a piece at a time keeps the encoder's
  // room small.
  std::string_view Written() const { return {FOut.data(), FUsed}; }
  void Forget() { FUsed = 0; }

 private:
  struct TTable;
  // Takes the character at p (n bytes there); gives its length, or 0 when
  // it is cut (kept for the next piece unless carried) or fails.
  size_t Take(const unsigned char* p, size_t n, bool carried);

  std::unique_ptr<TTable> FTable;
  TSecretString FOut;
  size_t FUsed = 0;
  TFillAhead FFill{FOut, 0};
  unsigned char FCarry[4] = {};
  size_t FCarried = 0;
  bool FFailed = false;
  const TShiftJisBlockForms* FBlocks;
};

// The table's road to Shift-JIS, which texts of kShiftJisTableMin and more
// take first: the text made its own Shift-JIS in place, or false and the
// text as it was where the table declines (PayloadOfText then goes on).
bool ShiftJisByTableInPlace(TSecretString& utf8);

// The table's road from Shift-JIS alone, which texts of kShiftJisTableMin
// and more take first: false where it declines (a character that does not
// convert alone), and the system's converter then decides.
bool TextOfShiftJisByTable(std::string_view sjis, TSecretString& utf8);
// The same on one path only: its block forms where the CPU has them (AVX-512
// below it falls to AVX2's), else portable.
bool TextOfShiftJisByTable(std::string_view sjis, TSecretString& utf8, TTextPath path);

// The UTF-8 text of a payload; false when its bytes are not valid in their
// form (armour from a peer that sealed bytes of another encoding). Given a
// payload it may keep (std::move), it takes UTF-8 and ASCII without a copy.
bool TextOfPayload(TPayload payload, TSecretString& utf8);

// The same text written to sink a piece at a time, never held whole; false,
// and nothing written, when the payload's bytes are not valid in its form.
bool WriteTextOfPayload(const TPayload& payload, const std::function<void(const char*, size_t)>& sink);

// Well-formed UTF-8: no overlong form, surrogate or value past U+10FFFF.
bool IsUtf8(std::string_view text);
// The same on one path only (which the CPU must support).
bool IsUtf8(std::string_view text, TTextPath path);
bool IsAscii(std::string_view text);

// The envelope tag of a form, and the form a tag names (anything but
// "Ruz8" is the format's own Shift-JIS).
const char* PayloadTag(TPayloadForm form);
TPayloadForm PayloadFormOfTag(const std::string& tag);

}  // namespace tavrin
