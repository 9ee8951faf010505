// The text transform under a master and a sub key.
#include "text/text_cipher.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "text/armour_coder.h"

#include "system/platform.h"
#include "text/run_packing.h"
#include "text/workers.h"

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

// A piece holds a part for each thread, and at least 8 parts' worth when
// there are several: each piece wakes them, which costs more than the
// parts do when they are few and small.
size_t PieceParts(const TWorkers& workers) {
  return workers.Threads() == 1 ? 1 : std::max<size_t>(workers.Threads(), 8);
}

}  // namespace

TTextCipher::TTextCipher(std::string_view masterKey, std::string_view subKey)
    : FMasterKey(masterKey),
      FSubKey(subKey),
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

struct TTextCipher::TPackedHead {
  uint64_t Length = 0;
  uint8_t First[32] = {};
};

TTextCipher::TPackedHead TTextCipher::PackedHeadOf(std::string_view text, const TTextPassed* textPassed) {
  // The header comes first and needs the packed length and the first 32
  // packed bytes (its checksum): a first pass packs without keeping, the
  // parts of a large text on the threads. Parts end between two different
  // bytes: no run crosses an end, so each packs as it does in the whole.
  TWorkers& workers = RoadWorkers();
  const size_t n = text.size();
  // Parts of at most 128 KiB, taken in order, each finding its own edges:
  // the threads read near one another, so a mapped file whose pages go
  // back behind them is never resident whole (a fault maps a large folio,
  // up to 2 MiB, at once; edges found up front would fault in them all).
  constexpr size_t kCountPart = 128u << 10;
  const size_t parts =
      n < (1u << 20) ? 1 : std::max<size_t>(workers.Threads(), (n + kCountPart - 1) / kCountPart);
  // The first run's start at or after e, before limit; limit if none.
  const auto edgeFrom = [text](size_t e, size_t limit) {
    while (e > 0 && e < limit && text[e] == text[e - 1]) ++e;
    return e;
  };
  // The heads hold packed text: wiped when they go.
  std::vector<TPackedHead, TWipingAllocator<TPackedHead>> heads(parts);
  workers.Run(parts, [&](size_t i) {
    const size_t nominal = n / parts * i, next = i + 1 < parts ? n / parts * (i + 1) : n;
    // A part inside a run that began before it holds nothing: the part
    // where the run begins reads it whole.
    const size_t from = edgeFrom(nominal, next);
    if (from == next) return;
    const size_t to = edgeFrom(next, n);
    TPackedHead& head = heads[i];
    // On the stack: a worker that allocates gets an arena of its own.
    char packed[8 << 10];
    size_t passed = 0;
    for (TRunPacker counter(text.substr(from, to - from)); !counter.Done();) {
      const size_t got = counter.Pack(packed, sizeof packed);
      if (textPassed && counter.At() - passed >= (256u << 10)) {
        (*textPassed)(from + passed, from + counter.At());
        passed = counter.At();
      }
      if (head.Length < sizeof head.First)
        std::memcpy(head.First + head.Length, packed,
                    std::min<size_t>(got, sizeof head.First - static_cast<size_t>(head.Length)));
      head.Length += got;
    }
    Wipe(packed, sizeof packed);
    if (textPassed) (*textPassed)(from + passed, to);
  });
  TPackedHead whole;
  for (const TPackedHead& head : heads) {
    if (whole.Length < sizeof whole.First)
      std::memcpy(whole.First + whole.Length, head.First,
                  std::min<size_t>(head.Length, sizeof whole.First - static_cast<size_t>(whole.Length)));
    whole.Length += head.Length;
  }
  if (whole.Length > 0x7FFFFF00u) throw std::length_error("text too large to encrypt");
  return whole;
}

template <class String>
String TTextCipher::EncryptAs(std::string_view text, TPayloadForm form) {
  // The letters are written in place, never filled with zeros first.
  TPackedHead head = PackedHeadOf(text);
  const TWipeAtEnd wipeHead(&head, sizeof head);
  const size_t n = TCrypt::EncodedLength(static_cast<int32_t>(head.Length) + 16);
  String armour;
  std::exception_ptr failed;  // must not leave the string's own call
  armour.resize_and_overwrite(n, [&](char* p, size_t) {
    try {
      Seal(text, form, head, p, n, nullptr);
    } catch (...) {
      failed = std::current_exception();
      return size_t{0};
    }
    return n;
  });
  if (failed) std::rethrow_exception(failed);
  return armour;
}

template std::string TTextCipher::EncryptAs<std::string>(std::string_view, TPayloadForm);
template TSecretString TTextCipher::EncryptAs<TSecretString>(std::string_view, TPayloadForm);

void TTextCipher::EncryptTo(std::string_view text, TPayloadForm form, const TCrypt::TTextSink& sink,
                            const TTextPassed& textPassed) {
  // Read twice, for the count and then a piece at a time: the bytes read
  // go back behind each reading.
  if (textPassed) textPassed(0, text.size());
  TPackedHead head = PackedHeadOf(text, textPassed ? &textPassed : nullptr);
  const TWipeAtEnd wipeHead(&head, sizeof head);
  if (textPassed) textPassed(0, text.size());
  Seal(text, form, head, nullptr, 0, &sink, textPassed ? &textPassed : nullptr);
}

void TTextCipher::Seal(std::string_view text, TPayloadForm form, const TPackedHead& head,
                       char* armour, size_t armourLength, const TCrypt::TTextSink* sink,
                       const TTextPassed* textPassed) {
  // The text goes through packing, the cipher and the letters a piece at a
  // time, so that it is written once and the pieces stay in cache; the
  // cipher and the letters of a piece are shared among the workers, whole
  // lines each. The letters go straight to armour when it is given, else
  // through a piece of room to sink.
  // Packing fills a piece to within 4 bytes: room for 40 more.
  TWorkers& workers = RoadWorkers();
  const size_t pieceBlocks = kPartBlocks * PieceParts(workers);
  const size_t pieceBytes = 8 * pieceBlocks + 40;
  // Packed text until the cipher has run over it: wiped when it goes.
  TSecretBytes piece(pieceBytes);
  uint8_t* const data = piece.data();
  char* const packed = reinterpret_cast<char*>(data);
  const size_t first = std::min<size_t>(static_cast<size_t>(head.Length), sizeof head.First);
  FCrypt->FTextLen = static_cast<int32_t>(head.Length);
  std::memcpy(FCrypt->ReserveEnvelope(static_cast<int32_t>(sizeof head.First)), head.First, first);
  FCrypt->SealEnvelope(static_cast<int32_t>(first), PayloadTag(form));
  std::memcpy(data, FCrypt->FBuffer.get(), 16);
  FCrypt->ClearBuffer();

  PrepareCiphers(cmEncrypt);
  // A large armour's pages made at once, by every thread.
  const unsigned threads = workers.Threads();
  if (armour != nullptr && armourLength >= (1u << 20))
    workers.Run(threads, [&](size_t i) {
      const size_t from = armourLength * i / threads, to = armourLength * (i + 1) / threads;
      PrepareToFill(armour + from, to - from, threads == 1);
    });
  std::unique_ptr<char[]> letters(armour ? nullptr : new char[TArmourEncoder::PieceLength(pieceBytes / 8)]);
  size_t lettered = 0;  // characters written to armour
  std::vector<size_t> written(threads);
  TArmourEncoder encoder;
  auto seal = [&](size_t blocks) {
    char* const base = armour ? armour + lettered : letters.get();
    uint8_t* at = data;
    char* out = base;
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
    const size_t total = static_cast<size_t>(out - base) + 74 * (from(parts - 1) / 6) + written[parts - 1];
    lettered += total;
    if (sink == nullptr) return;
    // In whole lines, at most 64 KiB at a time.
    constexpr size_t kSinkMost = 74 * 885;
    for (size_t done = 0; done < total;) {
      const size_t n = std::min(total - done, kSinkMost);
      (*sink)(base + done, n);
      done += n;
    }
  };
  size_t fill = 16;
  uint64_t packedBytes = 0;
  for (TRunPacker packer(text); !packer.Done();) {
    const size_t from = packer.At();
    const size_t got = packer.Pack(packed + fill, pieceBytes - fill);
    if (textPassed) (*textPassed)(from, packer.At());
    packedBytes += got;
    fill += got;
    // Whole lines only, so that each piece but the last ends after one.
    const size_t blocks = fill / 48 * 6;
    seal(blocks);
    fill -= 8 * blocks;
    std::memmove(data, data + 8 * blocks, fill);
  }
  // A text changed between the passes (a file written meanwhile) would
  // give armour whose length field lies.
  if (packedBytes != head.Length)
    throw std::runtime_error("the text changed while it was being encrypted");
  // The last block's rest is zeros, as in the whole buffer.
  const size_t blocks = (fill + 7) / 8;
  std::memset(data + fill, 0, 8 * blocks - fill);
  if (blocks > 0) seal(blocks);
  if (armour != nullptr && lettered != armourLength)
    throw std::logic_error("armour of another length than its room");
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

TSecretString TTextCipher::DecryptText(std::string_view armour) { return std::move(Decrypt(armour).Bytes); }

std::string TTextCipher::EnvelopeTag() const { return FCrypt->EnvelopeTag(); }

namespace {

// A thread's part of the letters decoded at a time: 32 KiB of bytes.
constexpr size_t kOpenLetters = 48 << 10;
// Blocks go to the cipher in whole batches of its widest kernel (256
// blocks) but for the last: the rest waits for the next piece.
constexpr size_t kOpenBatch = 256;

}  // namespace

struct TTextCipher::TOpener::TState {
  explicit TState(size_t armourSize) : ArmourSize(armourSize) {}
  size_t ArmourSize;
  TWorkers& Workers = RoadWorkers();
  // Letters are decoded a piece at a time; the cipher takes the bytes once
  // they fill a piece.
  size_t PieceLetters = kOpenLetters * PieceParts(Workers);
  size_t PieceBytes = 8 * kPartBlocks * PieceParts(Workers);
  // Decrypted pieces: wiped when they go.
  TSecretBytes Data = TSecretBytes(PieceBytes + TArmourDecoder::PieceBytes(PieceLetters) + 2 * Workers.Threads());
  // Decodes n letters at out; gives the count of bytes.
  size_t Decode(const char* letters, size_t n, uint8_t* out);
  // Appends the text of n packed bytes.
  void Unpack(const char* packed, size_t n, TSecretString& text);
  TArmourDecoder Decoder;
  TRunUnpacker Unpacker;
  TOpened Opened;
  uint8_t Header[16] = {};
  uint64_t Whole = 0;    // bytes of whole blocks decrypted
  int64_t Claimed = -1;  // the length field, once the header is whole
  size_t Fill = 0;
  bool Done = false;
};

size_t TTextCipher::TOpener::TState::Decode(const char* letters, size_t n, uint8_t* out) {
  // A large piece in parts on the workers, each beginning a line, once the
  // alphabet is fixed and no group is half read; a part that ends inside a
  // group (armour not in whole lines) sends the piece to one reading.
  const size_t parts = std::min<size_t>(Workers.Threads(), n / kOpenLetters);
  if (parts < 2) return Decoder.Put(letters, n, out);
  // The line a piece begins inside (pieces end anywhere), first.
  size_t head = 0;
  if (!Decoder.Between() || Decoder.Bytes() < 8) {
    const void* line = std::memchr(letters, '\n', n);
    const size_t first = line ? static_cast<size_t>(static_cast<const char*>(line) - letters) + 1 : n;
    head = Decoder.Put(letters, first, out);
    if (!Decoder.Between() || Decoder.Bytes() < 8) return head + Decoder.Put(letters + first, n - first, out + head);
    letters += first;
    n -= first;
    out += head;
  }
  std::vector<size_t> edges{0};
  for (size_t i = 1; i < parts; ++i) {
    const size_t e = std::max(n / parts * i, edges.back());
    const void* line = e < n ? std::memchr(letters + e, '\n', n - e) : nullptr;
    edges.push_back(line ? static_cast<size_t>(static_cast<const char*>(line) - letters) + 1 : n);
  }
  edges.push_back(n);
  std::vector<TArmourDecoder> decoders(parts, Decoder);
  std::vector<size_t> at{0}, got(parts);
  for (size_t i = 0; i < parts; ++i) at.push_back(at.back() + TArmourDecoder::PieceBytes(edges[i + 1] - edges[i]));
  Workers.Run(parts, [&](size_t i) {
    got[i] = decoders[i].Put(letters + edges[i], edges[i + 1] - edges[i], out + at[i]);
  });
  for (size_t i = 0; i + 1 < parts; ++i)
    if (!decoders[i].Between()) return head + Decoder.Put(letters, n, out);
  size_t total = got[0];
  for (size_t i = 1; i < parts; ++i) {
    std::memmove(out + total, out + at[i], got[i]);
    total += got[i];
  }
  Decoder.Follow(decoders.back(), Decoder.Bytes() + total);
  return head + total;
}

void TTextCipher::TOpener::TState::Unpack(const char* packed, size_t n, TSecretString& text) {
  // A large piece in parts on the workers, each beginning a token, the
  // text of each counted and then written at its place; the rest after the
  // last part's end (where a token may be cut) to the one-by-one reading.
  constexpr size_t kPart = 32 << 10;
  const size_t parts = std::min<size_t>(Workers.Threads(), n / kPart);
  size_t end = parts < 2 ? 0 : n - 1;
  while (end > 2 && !TokenBeginsAt(packed, end)) --end;
  if (parts < 2 || !Unpacker.Between() || end <= 2) {
    Unpacker.Unpack(packed, n, text);
    return;
  }
  std::vector<size_t> edges{0};
  for (size_t i = 1; i < parts; ++i) {
    size_t e = std::max(end / parts * i, edges.back() + 2);
    while (e < end && !TokenBeginsAt(packed, e)) ++e;
    edges.push_back(std::min(e, end));
  }
  edges.push_back(end);
  std::vector<size_t> at(parts + 1, 0);
  std::vector<char> ended(parts, 0);
  Workers.Run(parts, [&](size_t i) {
    bool stop = false;
    at[i + 1] = UnpackedLength(packed + edges[i], edges[i + 1] - edges[i], stop);
    ended[i] = stop;
  });
  // A zero byte where a token begins ends the text: no part after it.
  size_t used = parts;
  for (size_t i = 0; i < parts; ++i)
    if (ended[i]) {
      used = i + 1;
      break;
    }
  for (size_t i = 0; i < used; ++i) at[i + 1] += at[i];
  const size_t before = text.size();
  text.resize_and_overwrite(before + at[used], [&](char* out, size_t) {
    Workers.Run(used, [&](size_t i) { UnpackRunsTo(packed + edges[i], edges[i + 1] - edges[i], out + before + at[i]); });
    return before + at[used];
  });
  if (used < parts || ended[parts - 1]) Unpacker.End();
  else Unpacker.Unpack(packed + end, n - end, text);
}

TTextCipher::TOpener::TOpener(TTextCipher& cipher, size_t armourSize)
    : FCipher(cipher), F(std::make_unique<TState>(armourSize)) {
  FCipher.PrepareCiphers(cmDecrypt);
}

TTextCipher::TOpener::~TOpener() = default;

bool TTextCipher::TOpener::Put(const char* letters, size_t n) {
  for (size_t at = 0; at < n && !F->Done;) {
    const size_t piece = std::min(F->PieceLetters, n - at);
    Step(letters + at, piece, false);
    at += piece;
  }
  return !F->Done;
}

bool TTextCipher::TOpener::Step(const char* letters, size_t n, bool last) {
  TState& s = *F;
  TSecretString& text = s.Opened.Payload.Bytes;
  uint8_t* const data = s.Data.data();
  s.Fill += s.Decode(letters, n, data + s.Fill);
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
        // A large room's pages are made at once, by every thread.
        const size_t packed = std::min<size_t>(static_cast<size_t>(s.Claimed), s.ArmourSize / 3 * 2);
        const size_t room = packed + packed / 16 + 4096;
        text.reserve(room);
        const unsigned threads = s.Workers.Threads();
        if (room >= (1u << 20))
          s.Workers.Run(threads, [&](size_t i) {
            PrepareToFill(text.data() + room * i / threads, room * (i + 1) / threads - room * i / threads,
                          threads == 1);
          });
      }
    }
  }
  const uint64_t done = s.Whole < 16 ? 0 : s.Whole - 16;  // payload bytes before this piece
  if (s.Claimed > 0 && done < static_cast<uint64_t>(s.Claimed)) {
    const size_t take =
        static_cast<size_t>(std::min<uint64_t>(8 * blocks - from, static_cast<uint64_t>(s.Claimed) - done));
    s.Unpack(reinterpret_cast<const char*>(data) + from, take, text);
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
    const size_t n = std::min(kOpenLetters * PieceParts(RoadWorkers()), armour.size() - at);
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
