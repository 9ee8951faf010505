// The text transform under a master and a sub key.
#include "store/text_cipher.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "crypt/armour_coder.h"

#include "store/fill_ahead.h"
#include "store/run_packing.h"
#include "store/workers.h"

namespace tavrin {
namespace {

uint32_t Load32Le(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A worker's part of a piece: whole lines (6 blocks), 36 KiB, in cache, and
// whole batches of the widest kernel (a block left to the one-block path
// costs 25 of a batch's).
constexpr size_t kPartLines = 768;
constexpr size_t kPartBlocks = 6 * kPartLines;
// Parts begin at whole batches of every kernel width, lines as well.
constexpr size_t kBatchLines = 256;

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
  TFillAhead fill(armour, armour.capacity());
  EncryptTo(text, form, [&armour, &fill](const char* piece, size_t n) {
    fill.Ahead(armour);
    armour.append(piece, n);
  });
  return armour;
}

void TTextCipher::EncryptTo(std::string_view text, TPayloadForm form,
                            const TCrypt::TTextSink& sink) {
  // The text goes through packing, the cipher and the letters a piece at a
  // time, so that it is written once and the pieces stay in cache; the
  // cipher and the letters of a piece are shared among the workers, whole
  // lines each.
  // The header comes first and needs the packed length and the first 32
  // packed bytes (its checksum): a first pass packs without keeping.
  // Packing fills a piece to within 4 bytes: room for 40 more.
  TWorkers& workers = RoadWorkers();
  const size_t pieceBlocks = kPartBlocks * workers.Threads();
  const size_t pieceBytes = 8 * pieceBlocks + 40;
  std::unique_ptr<uint8_t[]> data(new uint8_t[pieceBytes]);
  char* const packed = reinterpret_cast<char*>(data.get());
  uint64_t length = 0;
  uint8_t first[32] = {};
  for (TRunPacker counter(text); !counter.Done();) {
    const size_t got = counter.Pack(packed, pieceBytes);
    if (length < sizeof first)
      std::memcpy(first + length, packed,
                  std::min<size_t>(got, sizeof first - static_cast<size_t>(length)));
    length += got;
  }
  if (length > 0x7FFFFF00u) throw std::length_error("text too large to encrypt");
  const size_t head = std::min<size_t>(static_cast<size_t>(length), sizeof first);
  FCrypt->FTextLen = static_cast<int32_t>(length);
  std::memcpy(FCrypt->ReserveEnvelope(static_cast<int32_t>(sizeof first)), first, head);
  FCrypt->SealEnvelope(static_cast<int32_t>(head), PayloadTag(form));
  std::memcpy(data.get(), FCrypt->FBuffer.get(), 16);
  FCrypt->ClearBuffer();

  PrepareCiphers(cmEncrypt);
  std::unique_ptr<char[]> letters(new char[TArmourEncoder::PieceLength(pieceBlocks)]);
  std::vector<size_t> written(workers.Threads());
  TArmourEncoder encoder;
  auto seal = [&](size_t blocks) {
    uint8_t* at = data.get();
    char* out = letters.get();
    // The first line alone: its first block fixes the alphabet.
    if (encoder.Blocks() == 0) {
      const size_t n = std::min<size_t>(blocks, 6);
      RunCiphers(at, n);
      out += encoder.Put(at, n, out);
      at += 8 * n;
      blocks -= n;
    }
    // Whole lines of 74 characters to each part; a last piece's rest of a
    // line to the last part.
    const size_t lines = blocks / 6;
    const size_t parts =
        std::clamp<size_t>((lines + kPartLines - 1) / kPartLines, 1, written.size());
    auto from = [&](size_t i) { return kBatchLines * 6 * (lines / kBatchLines * i / parts); };
    workers.Run(parts, [&](size_t i) {
      const size_t start = from(i), end = i + 1 == parts ? blocks : from(i + 1);
      RunCiphers(at + 8 * start, end - start);
      TArmourEncoder part = encoder;
      part.Skip(start);
      written[i] = part.Put(at + 8 * start, end - start, out + 74 * (start / 6));
    });
    encoder.Skip(blocks);
    // In whole lines, at most 64 KiB at a time; the first line with the first part.
    constexpr size_t kSinkMost = 74 * 885;
    for (size_t i = 0; i < parts; ++i) {
      const char* part = out + 74 * (from(i) / 6);
      const char* begin = i == 0 ? letters.get() : part;
      for (size_t left = static_cast<size_t>(part - begin) + written[i]; left > 0;) {
        const size_t n = std::min(left, kSinkMost);
        sink(begin, n);
        begin += n;
        left -= n;
      }
    }
  };
  size_t fill = 16;
  uint64_t packedBytes = 0;
  for (TRunPacker packer(text); !packer.Done();) {
    const size_t got = packer.Pack(packed + fill, pieceBytes - fill);
    packedBytes += got;
    fill += got;
    // Whole lines only, so that each piece but the last ends after one.
    const size_t blocks = fill / 48 * 6;
    seal(blocks);
    fill -= 8 * blocks;
    std::memmove(data.get(), data.get() + 8 * blocks, fill);
  }
  // A text changed between the passes (a file written meanwhile) would
  // give armour whose length field lies.
  if (packedBytes != length)
    throw std::runtime_error("the text changed while it was being encrypted");
  // The last block's rest is zeros, as in the whole buffer.
  const size_t blocks = (fill + 7) / 8;
  std::memset(data.get() + fill, 0, 8 * blocks - fill);
  if (blocks > 0) seal(blocks);
}

void TTextCipher::PrepareCiphers(uint8_t mode) {
  FCrypt->SetKey(FMasterKey);
  FCrypt->Prepare(mode);
  if (!FSubKey.empty()) {
    FCrypt2->SetKey(FSubKey);
    FCrypt2->Prepare(mode == cmEncrypt ? cmDecrypt : cmEncrypt);
  }
}

void TTextCipher::RunCiphers(uint8_t* data, size_t blocks) const {
  FCrypt->RunBlocks(data, blocks);
  if (!FSubKey.empty()) {
    FCrypt2->RunBlocks(data, blocks);
    FCrypt->RunBlocks(data, blocks);
  }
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

namespace {

// Letters go to the decoder at most this many at a time: 32 KiB of bytes.
constexpr size_t kOpenLetters = 48 << 10;
// Blocks go to the cipher in whole batches of its widest kernel (256
// blocks) but for the last: the rest waits for the next piece.
constexpr size_t kOpenBatch = 256;

}  // namespace

struct TTextCipher::TOpener::TState {
  explicit TState(size_t armourSize) : ArmourSize(armourSize) {}
  size_t ArmourSize;
  TWorkers& Workers = RoadWorkers();
  // The cipher takes the bytes once they fill a part for each thread.
  size_t PieceBytes = 8 * kPartBlocks * Workers.Threads();
  std::unique_ptr<uint8_t[]> Data{new uint8_t[PieceBytes + TArmourDecoder::PieceBytes(kOpenLetters)]};
  TArmourDecoder Decoder;
  TRunUnpacker Unpacker;
  TOpened Opened;
  uint8_t Header[16] = {};
  uint64_t Whole = 0;    // bytes of whole blocks decrypted
  int64_t Claimed = -1;  // the length field, once the header is whole
  size_t Fill = 0;
  bool Done = false;
  TFillAhead FillAhead{Opened.Payload.Bytes, 0};
};

TTextCipher::TOpener::TOpener(TTextCipher& cipher, size_t armourSize)
    : FCipher(cipher), F(std::make_unique<TState>(armourSize)) {
  FCipher.PrepareCiphers(cmDecrypt);
}

TTextCipher::TOpener::~TOpener() = default;

bool TTextCipher::TOpener::Put(const char* letters, size_t n) {
  for (size_t at = 0; at < n && !F->Done;) {
    const size_t piece = std::min(kOpenLetters, n - at);
    Step(letters + at, piece, false);
    at += piece;
  }
  return !F->Done;
}

bool TTextCipher::TOpener::Step(const char* letters, size_t n, bool last) {
  TState& s = *F;
  std::string& text = s.Opened.Payload.Bytes;
  uint8_t* const data = s.Data.get();
  s.Fill += s.Decoder.Put(letters, n, data + s.Fill);
  if (!last && s.Fill < s.PieceBytes) return !s.Done;
  const size_t blocks = last ? s.Fill / 8 : s.Fill / 8 / kOpenBatch * kOpenBatch;
  // Parts of whole batches for the workers, the last one's rest to the last.
  const size_t batches = blocks / kOpenBatch;
  const size_t parts = std::clamp<size_t>(blocks / kPartBlocks, 1, s.Workers.Threads());
  s.Workers.Run(parts, [&](size_t i) {
    const size_t start = kOpenBatch * (batches * i / parts);
    const size_t end = i + 1 == parts ? blocks : kOpenBatch * (batches * (i + 1) / parts);
    FCipher.RunCiphers(data + 8 * start, end - start);
  });
  // The header, then the payload up to its length; only whole blocks.
  size_t from = 0;
  if (s.Whole < 16) {
    from = std::min<size_t>(16 - static_cast<size_t>(s.Whole), 8 * blocks);
    std::memcpy(s.Header + s.Whole, data, from);
    if (s.Whole + from == 16) {
      s.Claimed = static_cast<int32_t>(Load32Le(s.Header + 8));
      if (s.Claimed > 0) {
        // Unpacked runs make the text a little longer than its packed
        // bytes: room for that too, or the whole text moves at its end.
        // Room not written to costs no memory.
        const size_t packed = std::min<size_t>(static_cast<size_t>(s.Claimed), s.ArmourSize / 3 * 2);
        const size_t room = packed + packed / 16 + 4096;
        text.reserve(room);
        s.FillAhead = TFillAhead(text, room);
      }
    }
  }
  const uint64_t done = s.Whole < 16 ? 0 : s.Whole - 16;  // payload bytes before this piece
  if (s.Claimed > 0 && done < static_cast<uint64_t>(s.Claimed)) {
    const size_t take =
        static_cast<size_t>(std::min<uint64_t>(8 * blocks - from, static_cast<uint64_t>(s.Claimed) - done));
    s.FillAhead.Ahead(text);
    s.Unpacker.Unpack(reinterpret_cast<const char*>(data) + from, take, text);
  }
  s.Whole += 8 * blocks;
  s.Fill -= 8 * blocks;
  std::memmove(data, data + 8 * blocks, s.Fill);
  // What follows the payload is the last block's zeros: no need to read.
  if (s.Claimed >= 0 && s.Whole >= 16 + static_cast<uint64_t>(s.Claimed)) s.Done = true;
  return !s.Done;
}

TOpened TTextCipher::TOpener::Finish() {
  TState& s = *F;
  if (!s.Done) Step(nullptr, 0, true);
  // What the armour last opened says of itself (EnvelopeTag).
  if (s.Decoder.Bytes() >= 16) FCipher.FCrypt->LoadBuffer(s.Header, 16);
  else FCipher.FCrypt->ClearBuffer();
  // No whole header: nothing of the text is there.
  if (s.Decoder.Bytes() < 16) return {TPayload{}, true};
  TOpened opened = std::move(s.Opened);
  opened.Payload.Form = PayloadFormOfTag(std::string(reinterpret_cast<const char*>(s.Header) + 12, 4));
  // Letters of a cut block are no text: only whole blocks were taken.
  opened.CutShort = s.Claimed > static_cast<int64_t>(s.Whole) - 16;
  return opened;
}

TOpened TTextCipher::Open(std::string_view armour, const std::function<void()>& armourRead,
                          const std::function<void(size_t)>& armourPassed) {
  // Letters, the cipher and unpacking a piece at a time: only the text is
  // held whole.
  TOpener opener(*this, armour.size());
  for (size_t at = 0; at < armour.size();) {
    const size_t n = std::min(kOpenLetters, armour.size() - at);
    const bool more = opener.Put(armour.data() + at, n);
    at += n;
    if (armourPassed) armourPassed(at);
    if (!more) break;
  }
  if (armourRead) armourRead();
  return opener.Finish();
}

void TTextCipher::ReleaseBuffer() {
  FCrypt->ReleaseBuffer();
  FCrypt2->ReleaseBuffer();
}

}  // namespace tavrin
