// How text crosses between the terminal's encoding and the format's.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli/failure.h"
#include "system/platform.h"
#include "system/secret.h"
#include "text/text_cipher.h"
#include "text/text_payload.h"

namespace tavrin::cli {

// The encoding of standard input and output: the user's locale's, or the
// one named; empty for --raw (bytes as they are).
std::string LocaleEncoding();

struct TTextIo {
  std::string Encoding;     // of standard input and output; empty: raw bytes
  std::string ArgEncoding;  // of the command line's arguments; empty: raw bytes

  // Input text as the payload the program would make of it.
  tavrin::TPayload PayloadOf(TSecretString input) const {
    if (Encoding.empty()) return {tavrin::TPayloadForm::ShiftJis, std::move(input)};
    return tavrin::PayloadOfText(ToUtf8(std::move(input), "the input", Encoding));
  }
  // Whether input is its own payload: bytes moved raw, or ASCII read as
  // UTF-8 (the same bytes in Shift-JIS); then no copy is needed.
  // passed hears of the bytes checked, a piece at a time.
  bool KeepsBytes(std::string_view input, const TTextCipher::TTextPassed& passed = {}) const {
    return Encoding.empty() ||
           (NamesUtf8(Encoding) &&
            EveryPiece(input, passed, [](std::string_view p) { return tavrin::IsAscii(p); }));
  }
  // Whether ASCII input is its own payload, as armour always is.
  bool AsciiIsPayload() const { return Encoding.empty() || NamesUtf8(Encoding); }
  // The payload of input, taking its bytes where it can; nothing (the input
  // left as it was) when the input is no text in its encoding.
  std::optional<tavrin::TPayload> TryPayloadOf(TSecretString& input) const {
    if (Encoding.empty() || (NamesUtf8(Encoding) && tavrin::IsUtf8(input)))
      return PayloadOf(std::move(input));
    if (NamesUtf8(Encoding)) return std::nullopt;
    try {
      return PayloadOf(input);
    } catch (const Failure&) {
    } catch (const tavrin::ETextEncoding&) {
    }
    return std::nullopt;
  }
  // A payload as output text, written to sink a piece at a time where the
  // output is UTF-8 (or raw bytes): a large text is then held only once.
  void WriteOutput(tavrin::TPayload payload, const std::function<void(const char*, size_t)>& sink) const {
    if (Encoding.empty()) {
      sink(payload.Bytes.data(), payload.Bytes.size());
    } else if (NamesUtf8(Encoding)) {
      if (!tavrin::WriteTextOfPayload(payload, sink)) throw NotValid(payload.Form);
    } else {
      const TSecretString text = OutputOf(std::move(payload));
      sink(text.data(), text.size());
    }
  }
  // A payload as output text.
  TSecretString OutputOf(tavrin::TPayload payload) const {
    if (Encoding.empty()) return std::move(payload.Bytes);
    const tavrin::TPayloadForm form = payload.Form;
    TSecretString utf8, out;
    if (!tavrin::TextOfPayload(std::move(payload), utf8)) throw NotValid(form);
    if (NamesUtf8(Encoding)) return utf8;
    if (!tavrin::ConvertText(utf8, "UTF-8", Encoding, out))
      throw Failure{kError, "the decrypted text has characters that " + Encoding +
                                " cannot show (use --encoding UTF-8, or --raw)"};
    return out;
  }
  // The input as UTF-8, what age seals: its bytes with --raw, checked
  // where they are UTF-8 already (passed hears of the pieces checked),
  // else converted into owned. Nothing, with why, when it is no text.
  std::optional<std::string_view> Utf8Of(std::string_view input, std::string& owned, std::string& why,
                                         const TTextCipher::TTextPassed& passed = {}) const {
    if (Encoding.empty()) return input;
    if (NamesUtf8(Encoding)) {
      // Pieces of 1 MiB, each ending before a character's first byte.
      constexpr size_t kPiece = 1 << 20;
      for (size_t at = 0; at < input.size();) {
        size_t end = std::min(input.size(), at + kPiece);
        for (int back = 0; back < 3 && end < input.size() && (static_cast<uint8_t>(input[end]) & 0xC0) == 0x80; ++back)
          --end;
        if (!tavrin::IsUtf8(input.substr(at, end - at))) {
          why = "the input is not valid UTF-8 text (name its encoding with --encoding, or use --raw)";
          return std::nullopt;
        }
        if (passed) passed(at, end);
        at = end;
      }
      return input;
    }
    if (!tavrin::ConvertText(std::string(input), Encoding, "UTF-8", owned)) {
      why = "the input is not valid " + Encoding + " text (name its encoding with --encoding, or use --raw)";
      return std::nullopt;
    }
    return std::string_view(owned);
  }
  // UTF-8 text (age's plain text) as output text, to sink: as it is where
  // the output is UTF-8 or raw bytes; false, with why, when it has no form
  // there.
  bool WriteUtf8(std::string_view utf8, const std::function<void(const char*, size_t)>& sink, std::string& why) const {
    if (Encoding.empty()) {
      sink(utf8.data(), utf8.size());
      return true;
    }
    if (!tavrin::IsUtf8(utf8)) {
      why = "the decrypted text is not valid UTF-8 (use --raw for its bytes)";
      return false;
    }
    if (NamesUtf8(Encoding)) {
      sink(utf8.data(), utf8.size());
      return true;
    }
    TSecretString out;
    if (!tavrin::ConvertText(utf8, "UTF-8", Encoding, out)) {
      why = "the decrypted text has characters that " + Encoding + " cannot show (use --encoding UTF-8, or --raw)";
      return false;
    }
    sink(out.data(), out.size());
    Wipe(out.data(), out.size());
    return true;
  }
  // A name or key as the program keeps it: Shift-JIS bytes. Read from
  // standard input or a file, or given as an argument. A key is a secret:
  // so is what this gives.
  TSecretString StoreTextOf(std::string_view text, const char* what, bool argument = false) const {
    const std::string& encoding = argument ? ArgEncoding : Encoding;
    if (encoding.empty()) return TSecretString(text);
    TSecretString sjis;
    if (!tavrin::ConvertText(ToUtf8(TSecretString(text), what, encoding), "UTF-8", "CP932", sjis))
      throw Failure{kError, std::string(what) + " has characters that Shift-JIS cannot hold (or use --raw)"};
    return sjis;
  }
  // An argument as UTF-8 text (a recipient's name).
  std::string ArgUtf8(std::string_view arg, const char* what) const {
    if (ArgEncoding.empty()) return std::string(arg);
    return ToUtf8(TSecretString(arg), what, ArgEncoding).Plain();
  }
  // UTF-8 text for the terminal; its bytes when the encoding cannot show it.
  std::string ShownUtf8(std::string_view utf8) const {
    std::string out;
    if (Encoding.empty() || NamesUtf8(Encoding) || !tavrin::ConvertText(std::string(utf8), "UTF-8", Encoding, out))
      return std::string(utf8);
    return out;
  }
  // A name from a store, for the terminal; its bytes when it has no text form.
  std::string ShownName(const std::string& sjis) const {
    std::string utf8, out;
    if (Encoding.empty() || !tavrin::ConvertText(sjis, "CP932", "UTF-8", utf8) ||
        !tavrin::ConvertText(utf8, "UTF-8", Encoding, out))
      return sjis;
    return out;
  }

 private:
  static Failure NotValid(tavrin::TPayloadForm form) {
    return Failure{kError, "the decrypted text is not valid " +
                               std::string(form == tavrin::TPayloadForm::Utf8 ? "UTF-8" : "Shift-JIS") +
                               " (use --raw for its bytes)"};
  }
  static bool NamesUtf8(std::string name) {
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name == "UTF-8" || name == "UTF8";
  }
  // Text in UTF-8 is taken as it is: the payload rule checks it.
  static TSecretString ToUtf8(TSecretString text, const std::string& what, const std::string& encoding) {
    if (NamesUtf8(encoding)) return text;
    TSecretString utf8;
    if (!tavrin::ConvertText(text, encoding, "UTF-8", utf8))
      throw Failure{kError, what + " is not valid " + encoding +
                                " text (name its encoding with --encoding, or use --raw)"};
    return utf8;
  }
};

}  // namespace tavrin::cli
