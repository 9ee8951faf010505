// The text transform under a master and a sub key.
#include "store/text_cipher.h"

#include <cstdint>
#include <stdexcept>
#include <utility>

#include "store/run_packing.h"

namespace tavrin {
namespace {

uint32_t Load32Le(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

TTextCipher::TTextCipher(std::string masterKey, std::string subKey)
    : FMasterKey(std::move(masterKey)),
      FSubKey(std::move(subKey)),
      FCrypt(std::make_unique<TCrypt>()),
      FCrypt2(std::make_unique<TCrypt>()) {}

TTextCipher::~TTextCipher() = default;
TTextCipher::TTextCipher(TTextCipher&&) noexcept = default;
TTextCipher& TTextCipher::operator=(TTextCipher&&) noexcept = default;

void TTextCipher::SubKeyPass(uint8_t mode) {
  FCrypt2->SetKey(FSubKey);
  FCrypt2->Prepare(mode);
  // The partial last block is cipher text too: it comes along whole.
  FCrypt2->LoadBuffer(FCrypt->FBuffer.get(), FCrypt->FDataLen, static_cast<size_t>(FCrypt->FCapacity));
  FCrypt2->Run(true);
  FCrypt->LoadBuffer(FCrypt2->FBuffer.get(), FCrypt2->FDataLen, static_cast<size_t>(FCrypt2->FCapacity));
  FCrypt->Run(true);  // still the master key's schedule
}

std::string TTextCipher::Encrypt(std::string_view text, TPayloadForm form) {
  std::string armour;
  // Packing shrinks text but for its rare 0xFF bytes: room for the rest.
  if (text.size() <= 0x7FFFFF00u) armour.reserve(TCrypt::EncodedLength(static_cast<int32_t>(text.size()) + 16));
  EncryptTo(text, form, [&armour](const char* piece, size_t n) { armour.append(piece, n); });
  return armour;
}

void TTextCipher::EncryptTo(std::string_view text, TPayloadForm form, const TCrypt::TTextSink& sink) {
  // Packed straight into the work buffer, behind the envelope's header.
  const size_t bound = PackedBound(text.data(), text.size());
  if (bound > 0x7FFFFF00u) throw std::length_error("text too large to encrypt");
  uint8_t* at = FCrypt->ReserveEnvelope(static_cast<int32_t>(bound));
  const auto length = static_cast<int32_t>(PackRunsTo(text.data(), text.size(), reinterpret_cast<char*>(at)));
  FCrypt->FTextLen = length;
  FCrypt->SealEnvelope(length, PayloadTag(form));
  FCrypt->SetKey(FMasterKey);
  FCrypt->Prepare(cmEncrypt);
  const int32_t n = FCrypt->Run(true);
  if (!FSubKey.empty()) SubKeyPass(cmDecrypt);
  FCrypt->Encode(n, sink);
}

void TTextCipher::DecryptBuffer(std::string_view armour) {
  FCrypt->SetKey(FMasterKey);
  FCrypt->Prepare(cmDecrypt);
  FCrypt->Decode(armour);
  FCrypt->Run(true);
  if (!FSubKey.empty()) SubKeyPass(cmEncrypt);
}

TPayload TTextCipher::BufferPayload(int32_t n) const {
  TPayload p;
  if (n > 0) p.Bytes = UnpackRuns(reinterpret_cast<const char*>(FCrypt->FBuffer.get()) + 16, static_cast<size_t>(n));
  p.Form = PayloadFormOfTag(FCrypt->EnvelopeTag());
  return p;
}

bool TTextCipher::IsEncrypted(std::string_view text) {
  DecryptBuffer(text.substr(0, 72));
  return FCrypt->IsValid();
}

TPayload TTextCipher::Decrypt(std::string_view armour) {
  DecryptBuffer(armour);
  return BufferPayload(FCrypt->TextExtent());
}

std::string TTextCipher::DecryptText(std::string_view armour) { return Decrypt(armour).Bytes; }

std::string TTextCipher::EnvelopeTag() const { return FCrypt->EnvelopeTag(); }

TOpened TTextCipher::Open(std::string_view armour, const std::function<void()>& armourRead) {
  DecryptBuffer(armour);
  if (armourRead) armourRead();
  // No whole header: nothing of the text is there.
  if (!FCrypt->FBuffer || FCrypt->FDataLen < 16) return {BufferPayload(0), true};
  const auto claimed = static_cast<int32_t>(Load32Le(FCrypt->FBuffer.get() + 8));
  // Only whole blocks were decoded: letters of a cut block are no text.
  const int32_t whole = FCrypt->FDataLen / 8 * 8 - 16;
  if (claimed <= whole) return {BufferPayload(FCrypt->TextExtent()), false};
  return {BufferPayload(whole), true};
}

void TTextCipher::ReleaseBuffer() {
  FCrypt->ReleaseBuffer();
  FCrypt2->ReleaseBuffer();
}

}  // namespace tavrin
