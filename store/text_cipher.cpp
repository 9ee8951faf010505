// The text transform under a master and a sub key.
#include "store/text_cipher.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "crypt/armour_coder.h"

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
  // The text goes through packing, the cipher and the letters a piece at a
  // time, so that it is read and written once and the pieces stay in cache.
  // The header comes first and needs the packed length and the first 32
  // packed bytes (its checksum): a first pass packs without keeping.
  constexpr size_t kPiece = 32 << 10;
  std::unique_ptr<uint8_t[]> data(new uint8_t[kPiece]);
  char* const packed = reinterpret_cast<char*>(data.get());
  uint64_t length = 0;
  uint8_t first[32] = {};
  for (TRunPacker counter(text); !counter.Done();) {
    const size_t got = counter.Pack(packed, kPiece);
    if (length < sizeof first)
      std::memcpy(first + length, packed, std::min<size_t>(got, sizeof first - static_cast<size_t>(length)));
    length += got;
  }
  if (length > 0x7FFFFF00u) throw std::length_error("text too large to encrypt");
  const size_t head = std::min<size_t>(static_cast<size_t>(length), sizeof first);
  FCrypt->FTextLen = static_cast<int32_t>(length);
  std::memcpy(FCrypt->ReserveEnvelope(static_cast<int32_t>(sizeof first)), first, head);
  FCrypt->SealEnvelope(static_cast<int32_t>(head), PayloadTag(form));
  std::memcpy(data.get(), FCrypt->FBuffer.get(), 16);
  FCrypt->ClearBuffer();

  FCrypt->SetKey(FMasterKey);
  FCrypt->Prepare(cmEncrypt);
  const bool sub = !FSubKey.empty();
  if (sub) {
    FCrypt2->SetKey(FSubKey);
    FCrypt2->Prepare(cmDecrypt);
  }
  std::unique_ptr<char[]> letters(new char[TArmourEncoder::PieceLength(kPiece / 8)]);
  TArmourEncoder encoder;
  auto seal = [&](size_t blocks) {
    FCrypt->RunBlocks(data.get(), blocks);
    if (sub) {
      FCrypt2->RunBlocks(data.get(), blocks);
      FCrypt->RunBlocks(data.get(), blocks);
    }
    sink(letters.get(), encoder.Put(data.get(), blocks, letters.get()));
  };
  size_t fill = 16;
  uint64_t written = 0;
  for (TRunPacker packer(text); !packer.Done();) {
    const size_t got = packer.Pack(packed + fill, kPiece - fill);
    written += got;
    fill += got;
    // Whole lines only, so that each piece but the last ends after one.
    const size_t blocks = fill / 48 * 6;
    seal(blocks);
    fill -= 8 * blocks;
    std::memmove(data.get(), data.get() + 8 * blocks, fill);
  }
  // A text changed between the passes (a file written meanwhile) would
  // give armour whose length field lies.
  if (written != length) throw std::runtime_error("the text changed while it was being encrypted");
  // The last block's rest is zeros, as in the whole buffer.
  const size_t blocks = (fill + 7) / 8;
  std::memset(data.get() + fill, 0, 8 * blocks - fill);
  if (blocks > 0) seal(blocks);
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
