// An age file: header, nonce, chunks; opened only whole.
#include "age/file.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "age/armour.h"
#include "age/failure.h"
#include "age/header.h"
#include "age/limits.h"
#include "age/sodium.h"

namespace tavrin {

// The checks come first, so a refused list of recipients writes nothing. After them the header and
// the nonce go to the sink before the constructor returns, which leaves the object ready for the
// payload's chunks alone.
TAgeWriter::TAgeWriter(const std::vector<const TAgeRecipient*>& recipients, TSink sink, TOptions options)
    : FSink(std::move(sink)), FOptions(std::move(options)) {
  EnsureSodium();
  if (recipients.empty()) throw std::invalid_argument("no recipient to seal the file to");
  if (recipients.size() > kAgeMaxStanzas)
    throw std::invalid_argument(std::to_string(recipients.size()) + " recipients, more than the limit of " +
                                std::to_string(kAgeMaxStanzas) + " one header holds");
  for (const TAgeRecipient* r : recipients)
    if (r->Alone() && recipients.size() > 1)
      throw std::invalid_argument("a passphrase seals a file alone: no recipient may stand beside it");
  // With a batch of 0 the loop in Write would seal nothing and never move on.
  FOptions.BatchChunks = std::max<size_t>(FOptions.BatchChunks, 1);
  if (FOptions.Armour) FArmour = std::make_unique<TAgeArmourWriter>(FSink, FOptions.Run, FOptions.Crlf);

  // The file key and the nonce are drawn anew for each file, so the payload key is too, and chunk
  // numbers can start from 0 every time.
  TAgeFileKey fileKey;
  randombytes_buf(fileKey.data(), fileKey.Size());
  std::vector<TAgeStanza> stanzas;
  // Every stanza wraps the same file key, one for each recipient, so that any one of them can open
  // the file.
  for (const TAgeRecipient* r : recipients) stanzas.push_back(r->Wrap(fileKey));
  const std::string header = WriteAgeHeader(stanzas, fileKey);
  Out(reinterpret_cast<const uint8_t*>(header.data()), header.size());
  uint8_t nonce[kAgeNonce];
  randombytes_buf(nonce, kAgeNonce);
  AgePayloadKey(fileKey, nonce, FKey);
  Out(nonce, kAgeNonce);
}

// Defined here because the header only declares TAgeArmourWriter, and unique_ptr needs the whole
// type to destroy it. It does not call Finish: a writer dropped early leaves a file without its
// final chunk.
TAgeWriter::~TAgeWriter() = default;

void TAgeWriter::Out(const uint8_t* data, size_t n) {
  if (FArmour) {
    FArmour->Put(data, n);
  } else {
    FSink(reinterpret_cast<const char*>(data), n);
  }
}

void TAgeWriter::Write(const uint8_t* data, size_t n) {
  if (FFinished) throw std::logic_error("age file written after its end");
  while (n > 0) {
    // A held chunk is sealed once more text comes: it was not the last.
    if (FHeld == kAgeChunk) SealHeld(false);
    // The n - 1 keeps at least one byte back, since a chunk may be sealed as not final only when
    // more follows. With exactly three chunks of text, two are sealed here and the third is held
    // until Write is called again or Finish makes it the final one.
    if (FHeld == 0 && n > kAgeChunk) {
      // Whole chunks with more text after them are sealed where they lie,
      // a batch at a time on the threads; the last one is held.
      const size_t chunks = std::min(FOptions.BatchChunks, (n - 1) / kAgeChunk);
      Seal(data, chunks * kAgeChunk, false);
      data += chunks * kAgeChunk;
      n -= chunks * kAgeChunk;
      continue;
    }
    if (FPlain.size() < kAgeChunk) FPlain.resize(kAgeChunk);
    const size_t take = std::min(n, kAgeChunk - FHeld);
    std::memcpy(FPlain.data() + FHeld, data, take);
    FHeld += take;
    data += take;
    n -= take;
  }
}

// The held text is wiped once sealed, and FHeld at 0 lets Write fill the buffer from its start
// again.
void TAgeWriter::SealHeld(bool final) {
  Seal(FPlain.data(), FHeld, final);
  Wipe(FPlain.data(), FHeld);
  FHeld = 0;
}

void TAgeWriter::Seal(const uint8_t* plain, size_t n, bool final) {
  // An empty file is one empty final chunk; otherwise no chunk is empty.
  const size_t chunks = n == 0 ? 1 : (n + kAgeChunk - 1) / kAgeChunk;
  // Each chunk grows by one tag. For two whole chunks and 10 bytes, the count is 3 and the last
  // chunk's plain size is 10.
  FSealed.resize(n + chunks * kAgeTag);
  const uint64_t first = FNextChunk;
  // Each part reads its own stretch of plain and writes its own slot of FSealed, so parts may run
  // in any order. The chunk's number comes from `first`, fixed before the parts start; FNextChunk
  // moves on only after they are done, and the output leaves in one piece in file order.
  RunAgeParts(FOptions.Run, chunks, [&](size_t i) {
    const size_t from = i * kAgeChunk, size = std::min(kAgeChunk, n - from);
    AgeSealChunk(FKey, first + i, final && i + 1 == chunks, plain + from, size, FSealed.data() + i * kAgeSealedChunk);
  });
  FNextChunk += chunks;
  Out(FSealed.data(), FSealed.size());
}

void TAgeWriter::Finish() {
  // A second call does nothing; without this it would add another, empty final chunk.
  if (FFinished) return;
  // The held text is the final chunk (and an empty file's only one).
  SealHeld(true);
  FFinished = true;
  // The armour is closed last, because the final chunk still has to pass through it.
  if (FArmour) FArmour->Finish();
}

std::string AgeSeal(const uint8_t* plain, size_t n, const std::vector<const TAgeRecipient*>& recipients,
                    TAgeWriter::TOptions options) {
  std::string out;
  // Room for the whole: the armour's letters and line ends, and a header.
  const size_t sealed = 1024 * recipients.size() + n + (n / kAgeChunk + 2) * kAgeTag;
  // Three bytes make four letters, and 64 letters take 66 characters with CR LF: 48 sealed bytes
  // count as 66. The 200 leaves room for the BEGIN and END lines. This is only an estimate; the
  // string grows if it falls short.
  out.reserve(options.Armour ? sealed / 3 * 4 * 66 / 64 + 200 : sealed);
  TAgeWriter writer(recipients, [&](const char* data, size_t size) { out.append(data, size); }, std::move(options));
  writer.Write(plain, n);
  writer.Finish();
  return out;
}

namespace {

// Why no identity opened the file, in words its holder can act on.
std::string NoMatchMessage(const std::vector<TAgeStanza>& stanzas) {
  size_t x25519 = 0, scrypt = 0, other = 0;
  for (const TAgeStanza& s : stanzas) {
    if (s.Args[0] == "X25519") {
      ++x25519;
    } else if (s.Args[0] == "scrypt") {
      ++scrypt;
    } else {
      ++other;
    }
  }
  // One scrypt stanza settles the message, since the opener has already refused any that stands
  // beside others.
  if (scrypt > 0) return "age: the file is sealed with a passphrase, and the one given does not open it";
  std::string m = "age: none of the identities given opens the file (it is sealed to " + std::to_string(x25519) +
                  " X25519 recipient" + (x25519 == 1 ? "" : "s");
  if (other > 0) m += " and " + std::to_string(other) + " of other types this program does not read";
  return m + ")";
}

}  // namespace

// Only a reference to the source is kept, so the source must outlive the opener.
TAgeOpener::TAgeOpener(const TAgeSource& file, const std::vector<const TAgeIdentity*>& identities) : FFile(file) {
  EnsureSodium();
  const size_t size = file.Size();
  std::vector<uint8_t> scratch;
  // One read covers the largest header allowed and the nonce after it, so the nonce can be taken
  // from `head` below without a second read.
  const size_t prefix = std::min(size, kAgeMaxHeaderBytes + kAgeNonce);
  const uint8_t* head = file.Read(0, prefix, scratch);
  const TAgeHeader header = ParseAgeHeader(head, prefix);

  // Checked whatever the identities: a passphrase's stanza stands alone.
  for (const TAgeStanza& s : header.Stanzas)
    if (s.Args[0] == "scrypt" && header.Stanzas.size() > 1)
      throw TAgeError(TAgeFailure::Header, "age header: an scrypt stanza beside other stanzas, where it must stand alone");
  TAgeFileKey fileKey;
  bool found = false;
  // The identities are tried in the caller's order, and the first that unwraps a file key ends the
  // search.
  for (const TAgeIdentity* id : identities)
    if ((found = id->Unwrap(header.Stanzas, fileKey))) break;
  if (!found) {
    const bool passphrase = header.Stanzas.size() == 1 && header.Stanzas[0].Args[0] == "scrypt";
    throw TAgeNoMatchError(NoMatchMessage(header.Stanzas), passphrase);
  }
  // The MAC is checked with the file key, so this can come only after an identity has unwrapped
  // it.
  if (!AgeHeaderMacMatches(head, header, fileKey))
    throw TAgeError(TAgeFailure::HeaderMac, "age header: its MAC is wrong (the header was changed)");
  // This must come before the nonce is read and FBase is set: in a shorter file the nonce would
  // lie past the end, and size - FBase would wrap around to a huge length.
  if (size - header.Size < kAgeNonce)
    throw TAgeError(TAgeFailure::Header, "age payload: the file ends inside the payload's nonce");
  AgePayloadKey(fileKey, head + header.Size, FKey);
  FBase = header.Size + kAgeNonce;
  FChunks = AgeChunksOf(size - FBase);
}

// Each chunk is whole but the last, which has what remains. The index must be below Chunks(), or
// the subtraction wraps.
size_t TAgeOpener::PlainOf(size_t i) const { return std::min(kAgeChunk, FChunks.Plain - i * kAgeChunk); }

size_t TAgeOpener::TextOffset(size_t i) const { return FFile.TextOffset(FBase + i * kAgeSealedChunk); }

// The chunk's number and whether it is the last go into the opening. A file cut at a chunk's end
// therefore fails: its new last chunk was not sealed as the final one.
bool TAgeOpener::Open(size_t i, uint8_t* out, std::vector<uint8_t>& scratch) const {
  const size_t from = FBase + i * kAgeSealedChunk, n = std::min(kAgeSealedChunk, FFile.Size() - from);
  const uint8_t* sealed = FFile.Read(from, n, scratch);
  return AgeOpenChunk(FKey, i, i + 1 == FChunks.Count, sealed, n, out);
}

namespace {

// The chunks [first, first + count) opened, each on its own, on the road's
// threads; the first failure in file order told, a letter outside the
// armour before any other. plainOf(i) is where chunk i's text goes.
void OpenBatch(const TAgeOpener& opener, size_t first, size_t count, const TAgeRunParts& run,
               const std::function<uint8_t*(size_t i, TSecretBytes& local)>& plainOf,
               const std::function<bool(size_t i, const uint8_t* plain, size_t n)>& check = {}) {
  // Bytes, not bools: the threads write neighbouring elements at once, and vector<bool> would pack
  // them into shared words.
  std::vector<uint8_t> failed(count, 0);  // 1: does not open, 2: an armour error, 3: refused by check
  std::vector<std::string> armourErrors(count);
  RunAgeParts(run, count, [&](size_t k) {
    const size_t i = first + k;
    std::vector<uint8_t> scratch;
    TSecretBytes local;
    try {
      uint8_t* out = plainOf(i, local);
      // The check sees a chunk's text only after the chunk has opened.
      if (!opener.Open(i, out, scratch)) {
        failed[k] = 1;
      } else if (check && !check(i, out, opener.PlainOf(i))) {
        failed[k] = 3;
      }
    } catch (const TAgeError& e) {
      failed[k] = 2;
      armourErrors[k] = e.what();
    }
  });
  // Failures are kept until all parts are done, then told by position, so the error does not
  // depend on which thread was first. Armour errors go before the others, even from a later chunk
  // of the batch.
  for (size_t k = 0; k < count; ++k)
    if (failed[k] == 2) throw TAgeError(TAgeFailure::Armour, armourErrors[k]);
  for (size_t k = 0; k < count; ++k) {
    const size_t i = first + k;
    // This type is not a TAgeError, so handlers for TAgeError let it pass to the caller.
    if (failed[k] == 3) throw TAgeRefusedText{i};
    if (failed[k] != 1) continue;
    if (i + 1 == opener.Chunks())
      throw TAgeError(TAgeFailure::Payload, "age payload: the last chunk (" + std::to_string(i + 1) +
                                                ") does not open as the final one: the file is cut short, "
                                                "runs on past its end, or was changed");
    throw TAgeError(TAgeFailure::Payload, "age payload: chunk " + std::to_string(i + 1) + " of " +
                                              std::to_string(opener.Chunks()) + " does not open (the file was changed)");
  }
}

}  // namespace

TSecretBytes AgeOpen(const TAgeSource& file, const std::vector<const TAgeIdentity*>& identities,
                     const TAgeOpenOptions& options) {
  const TAgeOpener opener(file, identities);
  // The whole text gets its room at once, and each chunk opens straight into its place at i *
  // kAgeChunk. A failure in any batch throws, and the text opened so far is dropped with `plain`.
  TSecretBytes plain(opener.PlainSize());
  const size_t batch = std::max<size_t>(options.BatchChunks, 1);
  for (size_t first = 0; first < opener.Chunks(); first += batch) {
    const size_t count = std::min(batch, opener.Chunks() - first);
    OpenBatch(opener, first, count, options.Run, [&](size_t i, TSecretBytes&) { return plain.data() + i * kAgeChunk; });
    // Not told after the last batch, when there is no next chunk whose offset could be given.
    if (options.Passed && first + count < opener.Chunks()) options.Passed(opener.TextOffset(first + count));
  }
  return plain;
}

void AgeOpenTo(const TAgeSource& file, const std::vector<const TAgeIdentity*>& identities,
               const TAgeOpenOptions& options, const TAgeCheck& check, const std::function<void()>& checked,
               const TAgeWriter::TSink& sink) {
  const TAgeOpener opener(file, identities);
  const size_t batch = std::max<size_t>(options.BatchChunks, 1);
  // Each chunk of the first pass opens into a buffer of its own part, gone when that part ends; it
  // has a whole chunk's size even for a shorter last one.
  const auto local = [](size_t, TSecretBytes& mine) {
    mine.resize(kAgeChunk);
    return mine.data();
  };
  // Every chunk opened and checked, its text let go; nothing written yet.
  for (size_t first = 0; first < opener.Chunks(); first += batch) {
    const size_t count = std::min(batch, opener.Chunks() - first);
    OpenBatch(opener, first, count, options.Run, local, check);
    if (options.Passed && first + count < opener.Chunks()) options.Passed(opener.TextOffset(first + count));
  }
  // The last point at which the caller can stop with nothing written, by throwing.
  if (checked) checked();
  // Then again, written a batch at a time.
  TSecretBytes plain(std::min(batch, opener.Chunks()) * kAgeChunk);
  for (size_t first = 0; first < opener.Chunks(); first += batch) {
    const size_t count = std::min(batch, opener.Chunks() - first);
    try {
      // The chunks lie side by side from the buffer's start, whatever their number in the file.
      // Only the file's last chunk can be short, so the batch's text has no gaps and goes to the
      // sink in one call.
      OpenBatch(opener, first, count, options.Run,
                [&](size_t i, TSecretBytes&) { return plain.data() + (i - first) * kAgeChunk; });
    } catch (const TAgeError& e) {
      // The same chunks opened in the first pass, so a failure now means that the source gave
      // other bytes. The kind of the error is kept.
      throw TAgeError(e.Kind(), std::string(e.what()) + " (it changed while it was read)");
    }
    size_t n = 0;
    for (size_t i = first; i < first + count; ++i) n += opener.PlainOf(i);
    sink(reinterpret_cast<const char*>(plain.data()), n);
    // Both passes call Passed, so here its offsets start again from the front of the file.
    if (options.Passed && first + count < opener.Chunks()) options.Passed(opener.TextOffset(first + count));
  }
}

}  // namespace tavrin
