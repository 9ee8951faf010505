// The transform of clipboard text under one entry's keys: packing, the
// master-key passes around an optional sub-key pass, and the armour.
// Portable.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "crypt/crypt.h"
#include "text/text_payload.h"
#include "system/secret.h"

namespace tavrin {

// What opening armour gives.
struct TOpened {
  TPayload Payload;
  // The armour lost letters: its length field claims more than its whole
  // blocks hold. Payload is then the text of its whole blocks.
  bool CutShort = false;
};

class TTextCipher {
 public:
  // Empty keys: the default key, read at each use (the settings may
  // replace it). No sub key: no sub-key pass.
  explicit TTextCipher(std::string_view masterKey = {}, std::string_view subKey = {});
  ~TTextCipher();
  TTextCipher(TTextCipher&&) noexcept;
  TTextCipher& operator=(TTextCipher&&) noexcept;

  // The armour of payload bytes in the given form (its envelope tag).
  std::string Encrypt(std::string_view text, TPayloadForm form = TPayloadForm::ShiftJis) {
    return EncryptAs<std::string>(text, form);
  }
  std::string Encrypt(const TPayload& payload) { return Encrypt(payload.Bytes, payload.Form); }
  // The same into a string of the caller's kind (a result that may as well
  // hold opened text: TSecretString).
  template <class String>
  String EncryptAs(std::string_view text, TPayloadForm form);
  // The same armour handed to sink in pieces, never held whole.
  // textPassed(from, to), when given, says which bytes of text are not read
  // again for now (a mapped file's pages may go back; they may be read
  // again later); it may be called on several threads at once.
  using TTextPassed = std::function<void(size_t from, size_t to)>;
  void EncryptTo(std::string_view text, TPayloadForm form, const TCrypt::TTextSink& sink,
                 const TTextPassed& textPassed = {});

  // Armour under these keys, told by its first line (72 characters).
  bool IsEncrypted(std::string_view text);
  // The payload of armour; DecryptText gives its bytes only.
  TPayload Decrypt(std::string_view armour);
  TSecretString DecryptText(std::string_view armour);
  // The envelope tag of the armour last opened; empty when there is none.
  std::string EnvelopeTag() const;

  // Opens armour IsEncrypted recognised, a piece at a time: only the text
  // is held whole. armourRead, when given, is called as soon as the armour
  // is no longer needed; armourPassed with how many of its first characters
  // are read, as it goes, so that a caller can let a large one go.
  TOpened Open(std::string_view armour, const std::function<void()>& armourRead = {},
               const std::function<void(size_t)>& armourPassed = {});
  // Gives the work buffers back once a large text has been opened.
  void ReleaseBuffer();

  // Opens armour that arrives in pieces, as Open does: each piece to Put in
  // turn, then Finish. Uses the cipher's engines until then.
  class TOpener {
   public:
    // armourSize: the whole armour's length, or a bound of it.
    TOpener(TTextCipher& cipher, size_t armourSize);
    ~TOpener();
    TOpener(const TOpener&) = delete;
    TOpener& operator=(const TOpener&) = delete;
    // Takes the next n characters; false once the text is whole (what
    // follows is the last block's zeros: no need to read on).
    bool Put(const char* letters, size_t n);
    TOpened Finish();

   private:
    struct TState;
    bool Step(const char* letters, size_t n, bool last);

    TTextCipher& FCipher;
    std::unique_ptr<TState> F;
  };

 private:
  // Decodes and decrypts armour into the first engine's buffer.
  void DecryptBuffer(std::string_view armour);
  // The payload of what DecryptBuffer left, of n bytes of packed text.
  TPayload BufferPayload(int32_t n) const;
  // Runs the data through the second engine and back into the first: the
  // sub-key step between two master-key passes.
  void SubKeyPass(uint8_t mode);
  struct TPackedHead;
  static TPackedHead PackedHeadOf(std::string_view text, const TTextPassed* textPassed = nullptr);
  // The armour of text, whose packed head is given, into armour (of
  // armourLength characters) or else to sink.
  void Seal(std::string_view text, TPayloadForm form, const TPackedHead& head, char* armour,
            size_t armourLength, const TCrypt::TTextSink* sink, const TTextPassed* textPassed = nullptr);
  // Both engines' keys for the piecewise roads: mode for the master key's
  // passes, the other for the sub key's.
  void PrepareCiphers(uint8_t mode);
  // The passes over `blocks` 8-byte blocks at data; safe on several
  // threads at once, on blocks of their own.
  void RunCiphers(uint8_t* data, size_t blocks) const;

  TSecretString FMasterKey;
  TSecretString FSubKey;
  // Engines on the heap so that a cipher can move: they cannot.
  std::unique_ptr<TCrypt> FCrypt;   // master-key passes
  std::unique_ptr<TCrypt> FCrypt2;  // sub-key passes
};

// Whether test holds for every piece of text (1 MiB each), in order;
// passed hears of each piece checked, so that a whole pass over a mapped
// file can let its pages go behind it.
template <class Test>
bool EveryPiece(std::string_view text, const TTextCipher::TTextPassed& passed, Test test) {
  constexpr size_t kPiece = 1 << 20;
  for (size_t at = 0; at < text.size(); at += kPiece) {
    const size_t n = std::min(kPiece, text.size() - at);
    if (!test(text.substr(at, n))) return false;
    if (passed) passed(at, at + n);
  }
  return true;
}

}  // namespace tavrin
