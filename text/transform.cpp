// The one rule of what a copy becomes.
#include "text/transform.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "age/x25519.h"
#include "system/secret.h"
#include "text/age_text.h"
#include "text/armour_in_text.h"

namespace tavrin {
namespace {

// A refusal met inside a step that reports by throwing (the pieces' join).
struct TRefused {
  TRefusal Refusal;
  std::string Reason;
};

constexpr char kCutShort[] = "the armoured text is cut short";
constexpr char kCutShortInText[] = "the armoured text in the input is cut short";
constexpr char kZeroByte[] = "the input holds a zero byte, which armour cannot carry";
constexpr char kOtherKeys[] =
    "it is armour under other keys (another key's, or another watcher's result), which a watch never seals again";

constexpr char kPublicKey[] = "it is an age public key, which a watch leaves as copied";

TTransformResult Refusal(TRefusal why, std::string reason) {
  TTransformResult result;
  result.Refusal = why;
  result.Reason = std::move(reason);
  return result;
}

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// The text of whole opened armour between the line breaks around it, to
// the sink or into the result. form: the road's form of the line breaks,
// none where they stand as they are.
TTransformResult Opened(TTextCipher& cipher, TCopy& copy, TOpened opened, const TTransformOptions& options,
                        const TLineBreaks& around, std::optional<TPayloadForm> form) {
  cipher.ReleaseBuffer();  // unpacked: room for the output's conversion
  TTransformResult result;
  if (opened.CutShort) {
    if (!options.Partial) return Refusal(TRefusal::CutShort, kCutShort);
    if (options.CutShortTold) options.CutShortTold(false);
    result.CutShort = true;
  }
  std::string why;
  const auto into = [&result](const char* text, size_t n) { result.Text.append(text, n); };
  const TCrypt::TTextSink& sink = options.Sink ? options.Sink : into;
  const auto lineBreaks = [&](const std::string& breaks) {
    if (breaks.empty()) return true;
    if (!form) {
      sink(breaks.data(), breaks.size());
      return true;
    }
    const std::optional<TSecretString> text = copy.TextOf({*form, TSecretString(breaks)}, why);
    if (text) sink(text->data(), text->size());
    return text.has_value();
  };
  if (!lineBreaks(around.Before) || !copy.WriteOpened(std::move(opened.Payload), sink, why) ||
      !lineBreaks(around.After))
    return Refusal(TRefusal::NotText, why);
  result.Opened = true;
  return result;
}

// Age armour, whole or among other lines, or an age file, opened under
// the age keys; nothing when the copy holds none.
std::optional<TTransformResult> OpenedAge(TCopy& copy, const TTransformOptions& options) {
  const std::string_view bytes = copy.Bytes();
  if (!HoldsAgeFile(bytes)) return std::nullopt;
  std::string why;
  TAgeOpened opened = OpenAgeText(
      bytes, *options.Age, [&copy](std::string_view plain, std::string& reason) { return copy.Utf8TextOf(plain, reason); },
      [&copy](size_t n) { copy.ArmourPassed(n); });
  if (!opened.Opened) {
    TTransformResult refused = Refusal(TRefusal::Unopened, opened.Reason);
    refused.Unopened = opened.AboveCeiling ? TUnopened::AboveCeiling
                       : opened.Passphrase ? TUnopened::Passphrase
                       : opened.OtherKeys  ? TUnopened::OtherKeys
                                           : TUnopened::Broken;
    return refused;
  }
  copy.Release();
  TTransformResult result;
  const std::string_view plain(reinterpret_cast<const char*>(opened.Plain.data()), opened.Plain.size());
  const auto into = [&result](const char* text, size_t n) { result.Text.append(text, n); };
  // A whole file's text goes out in the road's form; text joined around
  // blocks is in it already.
  if (opened.Whole) {
    if (!copy.WriteUtf8(plain, options.Sink ? options.Sink : into, why)) return Refusal(TRefusal::NotText, why);
  } else {
    (options.Sink ? options.Sink : into)(plain.data(), plain.size());
  }
  result.Opened = true;
  return result;
}

// The copy's UTF-8 sealed to the age keys' recipients.
TTransformResult SealedAge(TCopy& copy, const TTransformOptions& options) {
  std::string why;
  const std::optional<std::string_view> utf8 = copy.Utf8(why);
  if (!utf8) return Refusal(TRefusal::NotText, why);
  TTransformResult result;
  const auto into = [&result](const char* text, size_t n) { result.Text.append(text, n); };
  SealAgeText(*utf8, *options.Age, options.AgeBinary, options.Sink ? options.Sink : into);
  return result;
}

// An age public key alone, blank space around it: what a user hands out,
// or copies to paste as a recipient. Its letters say nothing secret.
bool IsPublicKeyAlone(std::string_view bytes) {
  if (bytes.size() > 256) return false;
  const size_t first = bytes.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return false;
  const std::string_view key = bytes.substr(first, bytes.find_last_not_of(" \t\r\n") - first + 1);
  return TAgeX25519Recipient::Parse(key).has_value();
}

TTransformResult TransformOrThrow(TTextCipher& cipher, TCopy& copy, const TTransformOptions& options) {
  if (options.Watching && IsPublicKeyAlone(copy.Bytes())) return Refusal(TRefusal::PublicKey, kPublicKey);
  if (options.Age)
    if (std::optional<TTransformResult> opened = OpenedAge(copy, options)) return std::move(*opened);
  TLineBreaks around;
  if (std::optional<TOpened> opened = copy.OpenAsRead(cipher, around))
    return Opened(cipher, copy, std::move(*opened), options, around, std::nullopt);
  const std::string_view looked = copy.Looked();
  // Held apart from the copy's bytes, which go once the armour is decoded.
  around = LineBreaksAround(looked);
  const std::string_view whole =
      looked.substr(around.Before.size(), looked.size() - around.Before.size() - around.After.size());
  if (cipher.IsEncrypted(whole)) {
    const std::optional<TPayloadForm> form = copy.LiteralStands() ? std::nullopt : copy.Form();
    return Opened(cipher, copy,
                  cipher.Open(whole, [&copy] { copy.Release(); }, [&copy](size_t n) { copy.ArmourPassed(n); }),
                  options, around, form);
  }
  const std::optional<TPayloadForm> form = copy.Form();
  std::vector<TTextPiece> pieces = FindArmour(looked, cipher, copy.Passed());
  if (!pieces.empty()) {
    cipher.ReleaseBuffer();
    TTransformResult result;
    if (AnyCutShort(pieces)) {
      if (!options.Partial) return Refusal(TRefusal::CutShort, kCutShortInText);
      if (options.CutShortTold) options.CutShortTold(true);
      result.CutShort = true;
    }
    const auto textOf = [&copy](TPayload payload) {
      std::string why;
      std::optional<TSecretString> text = copy.TextOf(std::move(payload), why);
      if (!text) throw TRefused{TRefusal::NotText, why};
      return std::move(*text);
    };
    // Armour is letters on lines of their own, the same in every form of
    // the text; the text around it goes back to the road's form.
    std::function<TSecretString(std::string_view)> literal;
    if (form && !copy.LiteralStands())
      literal = [&textOf, f = *form](std::string_view text) { return textOf({f, TSecretString(text)}); };
    TSecretString joined = JoinPieces(std::move(pieces), textOf, literal);
    if (options.Sink) {
      options.Sink(joined.data(), joined.size());
    } else {
      result.Text = std::move(joined);
    }
    result.Opened = true;
    return result;
  }
  if (options.Watching && HasArmourShape(looked)) return Refusal(TRefusal::OtherKeys, kOtherKeys);
  if (options.Age && !options.Age->Recipients.empty()) return SealedAge(copy, options);
  if (!form) return Refusal(TRefusal::NotText, copy.NotTextReason());
  const TTextCipher::TTextPassed passed = copy.Passed();
  if (!EveryPiece(looked, passed, [](std::string_view p) { return p.find('\0') == std::string_view::npos; }))
    return Refusal(TRefusal::ZeroByte, kZeroByte);
  TTransformResult result;
  if (options.Sink)
    cipher.EncryptTo(looked, *form, options.Sink, passed);
  else
    result.Text = cipher.EncryptAs<TSecretString>(looked, *form);
  return result;
}

}  // namespace

TTransformResult Transform(TTextCipher& cipher, TCopy& copy, const TTransformOptions& options) {
  try {
    return TransformOrThrow(cipher, copy, options);
  } catch (const TRefused& r) {
    return Refusal(r.Refusal, r.Reason);
  } catch (const ETextEncoding& e) {
    return Refusal(TRefusal::NotText, e.what());
  } catch (const std::length_error& e) {
    return Refusal(TRefusal::TooLarge, e.what());
  } catch (const std::bad_alloc&) {
    return Refusal(TRefusal::TooLarge, "the text is larger than the memory at hand");
  }
}

TTransformResult Transform(const TEntryKeys& keys, TCopy& copy, TTransformOptions options) {
  TTextCipher cipher(keys.MasterKey.View(), keys.SubKey.View());
  TAgeKeys age = keys.Age;
  if (options.Age) age.Add(*options.Age);
  options.Age = &age;
  return Transform(cipher, copy, options);
}

TLineBreaks LineBreaksAround(std::string_view text) {
  TLineBreaks around;
  size_t before = 0, after = text.size();
  while (before < after && IsLineBreak(text[before])) ++before;
  while (after > before && IsLineBreak(text[after - 1])) --after;
  // The encoder ends each whole line of 72 letters, the last one too: that
  // line end is the armour's own (as a program may have made it, LF alone).
  size_t lastLine = after;
  while (lastLine > before && !IsLineBreak(text[lastLine - 1])) --lastLine;
  if (after - lastLine == 72 && after < text.size()) {
    if (text.substr(after, 2) == "\r\n") after += 2;
    else if (text[after] == '\n') after += 1;
  }
  around.Before = std::string(text.substr(0, before));
  around.After = std::string(text.substr(after));
  return around;
}

TUtf8Copy::TUtf8Copy(std::string_view utf8, bool bytesOfNoText) : FUtf8(utf8), FBytesOfNoText(bytesOfNoText) {}

void TUtf8Copy::Look() {
  if (FLooked) return;
  FLooked = true;
  try {
    FPayload = PayloadOfText(TSecretString(FUtf8));
  } catch (const ETextEncoding& e) {
    FNotText = e.what();
  }
}

std::string_view TUtf8Copy::Looked() {
  Look();
  return FPayload ? std::string_view(FPayload->Bytes) : FUtf8;
}

std::optional<TPayloadForm> TUtf8Copy::Form() {
  Look();
  if (!FPayload) return std::nullopt;
  return FPayload->Form;
}

bool TUtf8Copy::WriteOpened(TPayload payload, const TCrypt::TTextSink& sink, std::string& why) {
  TSecretString text;
  const TPayloadForm form = payload.Form;
  Raw = !TextOfPayload(payload, text);
  if (Raw) {
    if (!FBytesOfNoText) {
      why = std::string("the decrypted text is not valid ") + (form == TPayloadForm::Utf8 ? "UTF-8" : "Shift-JIS");
      return false;
    }
    sink(payload.Bytes.data(), payload.Bytes.size());
  } else {
    sink(text.data(), text.size());
  }
  return true;
}

std::optional<std::string_view> TUtf8Copy::Utf8(std::string& why) {
  if (IsUtf8(FUtf8)) return FUtf8;
  why = "the text is not valid UTF-8";
  return std::nullopt;
}

std::optional<TSecretString> TUtf8Copy::Utf8TextOf(std::string_view utf8, std::string& why) {
  if (IsUtf8(utf8)) return TSecretString(utf8);
  if (FBytesOfNoText) {
    Raw = true;
    return TSecretString(utf8);
  }
  why = "the decrypted text is not valid UTF-8";
  return std::nullopt;
}

std::optional<TSecretString> TUtf8Copy::TextOf(TPayload payload, std::string& why) {
  const TPayloadForm form = payload.Form;
  TSecretString text;
  if (TextOfPayload(std::move(payload), text)) return text;
  why = std::string("the decrypted text is not valid ") + (form == TPayloadForm::Utf8 ? "UTF-8" : "Shift-JIS");
  return std::nullopt;
}

}  // namespace tavrin
