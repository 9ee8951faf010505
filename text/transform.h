// What a copy becomes, decided here once for the program, `tavrin-cli
// process` and `tavrin-cli watch`: armour under the keys opens, whole or
// where mail puts it (quoted, indented, among other lines); any other text
// is sealed, but a watch never seals armour again (two watchers on one
// clipboard would feed each other). Given age keys, age armour opens too,
// and a text is sealed as age armour to their recipients. A copy the rule
// will not change comes back refused, with why, as a value: a caller never
// has to know which exception a step throws.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "age/keys.h"
#include "system/secret.h"
#include "text/text_cipher.h"
#include "text/text_payload.h"

namespace tavrin {

// Why a copy stays as it is.
enum class TRefusal {
  None,
  CutShort,  // armour that lost letters, and no partial text was asked for
  NotText,   // the copy, or the text armour held, has no form the road can give
  ZeroByte,  // a zero byte, which armour cannot carry
  TooLarge,  // past what armour or the memory at hand holds
  Unopened,  // age armour or an age file that does not open under the keys, or is broken (TUnopened says which)
  OtherKeys,  // watching: armour that does not open under these keys
  PublicKey,  // watching: an age public key alone (one handed out, or to be pasted as a recipient)
};

// Why age armour did not open.
enum class TUnopened {
  None,
  Broken,        // not strict armour, a header or payload that does not hold
  OtherKeys,     // sealed to none of the identities
  Passphrase,    // sealed with a passphrase, not the active entry's (or none is active)
  AboveCeiling,  // a passphrase's work factor above what this program opens
};

struct TTransformResult {
  bool Opened = false;    // armour became its text (whole or in place): a secret
  bool CutShort = false;  // opened with Partial: only the text of its whole blocks
  TRefusal Refusal = TRefusal::None;
  std::string Reason;  // the refusal in the road's own words
  TUnopened Unopened = TUnopened::None;  // with TRefusal::Unopened
  // The result, when the caller gave no sink: armour, or the opened text
  // (wiped when it goes).
  TSecretString Text;
  bool Refused() const { return Refusal != TRefusal::None; }
};

// The line breaks a text begins and ends with: around a whole armour they
// are the text's own, and stay around its text; the line end after a last
// line of 72 letters is the armour's own, as the encoder writes it.
struct TLineBreaks {
  std::string Before, After;
};
TLineBreaks LineBreaksAround(std::string_view text);

// One road's copy as the rule reads it: where its bytes come from, and
// how an opened text leaves in the road's form.
class TCopy {
 public:
  virtual ~TCopy() = default;
  // Armour the copy opens as it reads it (a large file, a piece at a time),
  // and the line breaks around it, which stand as they are; nothing when it
  // does not begin so: the rule then looks at it whole.
  virtual std::optional<TOpened> OpenAsRead(TTextCipher&, TLineBreaks&) { return std::nullopt; }
  // The bytes the rule looks at: the copy's payload, or its bytes as they
  // are when it is no text in its encoding (Form empty).
  virtual std::string_view Looked() = 0;
  virtual std::optional<TPayloadForm> Form() = 0;
  // Why the copy is no text, when Form is empty.
  virtual std::string NotTextReason() = 0;
  // Hears of the bytes of Looked passed for now (a mapped file lets them go).
  virtual TTextCipher::TTextPassed Passed() { return {}; }
  // Hears how many letters of armour Looked holds are read, as it goes.
  virtual void ArmourPassed(size_t) {}
  // The armour is decoded: the copy's bytes are needed no more.
  virtual void Release() {}
  // The text around armour goes out as it stands (else through TextOf).
  virtual bool LiteralStands() { return false; }
  // The text armour held in the road's form, to sink; false with why when
  // it has none there.
  virtual bool WriteOpened(TPayload payload, const TCrypt::TTextSink& sink, std::string& why) = 0;
  // The same for a piece among other text: its text, or nothing with why.
  virtual std::optional<TSecretString> TextOf(TPayload payload, std::string& why) = 0;

  // For the age format, which carries the text's UTF-8 whatever the road:
  // the copy's bytes as they came (its armour is ASCII in every encoding
  // the road reads), and the copy as UTF-8 text, or nothing with why.
  virtual std::string_view Bytes() { return Looked(); }
  virtual std::optional<std::string_view> Utf8(std::string& why) = 0;
  // UTF-8 text age armour held, in the road's form: to sink, or as a piece
  // among other text; false or nothing, with why, when it has none there.
  virtual bool WriteUtf8(std::string_view utf8, const TCrypt::TTextSink& sink, std::string& why) {
    std::optional<TSecretString> text = Utf8TextOf(utf8, why);
    if (!text) return false;
    sink(text->data(), text->size());
    return true;
  }
  virtual std::optional<TSecretString> Utf8TextOf(std::string_view utf8, std::string& why) {
    return TextOf({TPayloadForm::Utf8, TSecretString(utf8)}, why);
  }
};

struct TTransformOptions {
  bool Partial = false;  // a cut armour gives the text of its whole blocks
  // Where the result goes, a piece at a time; none: into TTransformResult::Text.
  TCrypt::TTextSink Sink;
  // Told before an armour cut short gives what it has (Partial); inText:
  // armour among other text.
  std::function<void(bool inText)> CutShortTold;
  // age keys: age armour opens under their identities, and a text is
  // sealed to their recipients as age armour (binary: an age file) rather
  // than under the cipher. None: the cipher's rules alone.
  const TAgeKeys* Age = nullptr;
  bool AgeBinary = false;
  // A watch's copy: armour that does not open under the keys (another
  // key's, another watcher's result) stays as copied, refused OtherKeys.
  // Sealing armour again is a deliberate act's alone (the one-shot hotkey,
  // --once, process).
  bool Watching = false;
};

TTransformResult Transform(TTextCipher& cipher, TCopy& copy, const TTransformOptions& options = {});

// What a copy is transformed with by the store's active entry, of any
// kind (TPasswdList::Keys makes it): the legacy keys (the active Keys
// entry's; none: the default key) and the age keys (sealing: the active
// key pair's recipients and its own key, or the active passphrase at work
// factor 18; opening: every identity of the store and the active
// passphrase). A copy shares keys that never change: it may go to a
// worker thread, where scrypt's work does not hold up a window.
struct TEntryKeys {
  TSecretString MasterKey, SubKey;
  TAgeKeys Age;
  // A passphrase entry is active: a copy may take scrypt's second (sealed,
  // or armour of a passphrase opened).
  bool Passphrase = false;
  // A text is sealed as age armour (the active entry is of an age kind).
  bool SealsAge() const { return !Age.Recipients.empty(); }
};

// The same rule with an entry's keys: age armour is always looked at with
// them, so a watch never seals age armour it cannot open. options.Age is
// set here (to keys.Age and what options.Age gave, when it gave any).
TTransformResult Transform(const TEntryKeys& keys, TCopy& copy, TTransformOptions options = {});

// A copy held as UTF-8 text, the result UTF-8 too: the clipboard's, in the
// program and in the watch. With bytesOfNoText, an opened text that is no
// text in its form is given as its bytes (Raw), not refused.
class TUtf8Copy final : public TCopy {
 public:
  explicit TUtf8Copy(std::string_view utf8, bool bytesOfNoText = false);
  std::string_view Looked() override;
  std::optional<TPayloadForm> Form() override;
  std::string NotTextReason() override { return FNotText; }
  bool WriteOpened(TPayload payload, const TCrypt::TTextSink& sink, std::string& why) override;
  std::optional<TSecretString> TextOf(TPayload payload, std::string& why) override;
  std::string_view Bytes() override { return FUtf8; }
  std::optional<std::string_view> Utf8(std::string& why) override;
  std::optional<TSecretString> Utf8TextOf(std::string_view utf8, std::string& why) override;
  // The opened text went out as bytes of no text.
  bool Raw = false;

 private:
  void Look();
  std::string_view FUtf8;
  bool FBytesOfNoText;
  bool FLooked = false;
  std::optional<TPayload> FPayload;
  std::string FNotText;
};

}  // namespace tavrin
