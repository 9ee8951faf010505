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
  FOptions.BatchChunks = std::max<size_t>(FOptions.BatchChunks, 1);
  if (FOptions.Armour) FArmour = std::make_unique<TAgeArmourWriter>(FSink, FOptions.Run, FOptions.Crlf);

  TAgeFileKey fileKey;
  randombytes_buf(fileKey.data(), fileKey.Size());
  std::vector<TAgeStanza> stanzas;
  for (const TAgeRecipient* r : recipients) stanzas.push_back(r->Wrap(fileKey));
  const std::string header = WriteAgeHeader(stanzas, fileKey);
  Out(reinterpret_cast<const uint8_t*>(header.data()), header.size());
  uint8_t nonce[kAgeNonce];
  randombytes_buf(nonce, kAgeNonce);
  AgePayloadKey(fileKey, nonce, FKey);
  Out(nonce, kAgeNonce);
  FPlain.resize(FOptions.BatchChunks * kAgeChunk);
}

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
  // Whole batches with more text after them are sealed where they are.
  const size_t batch = FPlain.size();
  while (FHeld == 0 && n > batch) {
    Seal(data, batch, false);
    data += batch;
    n -= batch;
  }
  while (n > 0) {
    // A full batch is sealed only once more text comes: its last chunk may
    // be the file's final one.
    if (FHeld == FPlain.size()) SealHeld(false);
    const size_t take = std::min(n, FPlain.size() - FHeld);
    std::memcpy(FPlain.data() + FHeld, data, take);
    FHeld += take;
    data += take;
    n -= take;
  }
}

void TAgeWriter::SealHeld(bool final) {
  Seal(FPlain.data(), FHeld, final);
  Wipe(FPlain.data(), FHeld);
  FHeld = 0;
}

void TAgeWriter::Seal(const uint8_t* plain, size_t n, bool final) {
  // An empty file is one empty final chunk; otherwise no chunk is empty.
  const size_t chunks = n == 0 ? 1 : (n + kAgeChunk - 1) / kAgeChunk;
  FSealed.resize(n + chunks * kAgeTag);
  const uint64_t first = FNextChunk;
  RunAgeParts(FOptions.Run, chunks, [&](size_t i) {
    const size_t from = i * kAgeChunk, size = std::min(kAgeChunk, n - from);
    AgeSealChunk(FKey, first + i, final && i + 1 == chunks, plain + from, size, FSealed.data() + i * kAgeSealedChunk);
  });
  FNextChunk += chunks;
  Out(FSealed.data(), FSealed.size());
}

void TAgeWriter::Finish() {
  if (FFinished) return;
  SealHeld(true);
  FFinished = true;
  if (FArmour) FArmour->Finish();
}

std::string AgeSeal(const uint8_t* plain, size_t n, const std::vector<const TAgeRecipient*>& recipients,
                    TAgeWriter::TOptions options) {
  std::string out;
  // Room for the whole: the armour's letters and line ends, and a header.
  const size_t sealed = 1024 * recipients.size() + n + (n / kAgeChunk + 2) * kAgeTag;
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
  if (scrypt > 0) return "age: the file is sealed with a passphrase, and the one given does not open it";
  std::string m = "age: none of the identities given opens the file (it is sealed to " + std::to_string(x25519) +
                  " X25519 recipient" + (x25519 == 1 ? "" : "s");
  if (other > 0) m += " and " + std::to_string(other) + " of other types this program does not read";
  return m + ")";
}

}  // namespace

TSecretBytes AgeOpen(const TAgeSource& file, const std::vector<const TAgeIdentity*>& identities,
                     const TAgeOpenOptions& options) {
  EnsureSodium();
  const size_t size = file.Size();
  std::vector<uint8_t> scratch;
  const size_t prefix = std::min(size, kAgeMaxHeaderBytes + kAgeNonce);
  const uint8_t* head = file.Read(0, prefix, scratch);
  const TAgeHeader header = ParseAgeHeader(head, prefix);

  // Checked whatever the identities: a passphrase's stanza stands alone.
  for (const TAgeStanza& s : header.Stanzas)
    if (s.Args[0] == "scrypt" && header.Stanzas.size() > 1)
      throw TAgeError(TAgeFailure::Header, "age header: an scrypt stanza beside other stanzas, where it must stand alone");
  TAgeFileKey fileKey;
  bool found = false;
  for (const TAgeIdentity* id : identities)
    if ((found = id->Unwrap(header.Stanzas, fileKey))) break;
  if (!found) throw TAgeError(TAgeFailure::NoMatch, NoMatchMessage(header.Stanzas));
  if (!AgeHeaderMacMatches(head, header, fileKey))
    throw TAgeError(TAgeFailure::HeaderMac, "age header: its MAC is wrong (the header was changed)");
  if (size - header.Size < kAgeNonce)
    throw TAgeError(TAgeFailure::Header, "age payload: the file ends inside the payload's nonce");
  TAgePayloadKey key;
  AgePayloadKey(fileKey, head + header.Size, key);

  const size_t base = header.Size + kAgeNonce;
  const TAgeChunks chunks = AgeChunksOf(size - base);
  TSecretBytes plain(chunks.Plain);
  // Each chunk on its own, a batch at a time; the first failure in file
  // order is the one told, a letter outside the armour before any other.
  std::vector<uint8_t> failed(chunks.Count, 0);  // 1: does not open, 2: an armour error
  std::vector<std::string> armourErrors(chunks.Count);
  const size_t batch = std::max<size_t>(options.BatchChunks, 1);
  for (size_t first = 0; first < chunks.Count; first += batch) {
    const size_t count = std::min(batch, chunks.Count - first);
    RunAgeParts(options.Run, count, [&](size_t k) {
      const size_t i = first + k;
      std::vector<uint8_t> local;
      const size_t from = base + i * kAgeSealedChunk, n = std::min(kAgeSealedChunk, size - from);
      try {
        const uint8_t* sealed = file.Read(from, n, local);
        if (!AgeOpenChunk(key, i, i + 1 == chunks.Count, sealed, n, plain.data() + i * kAgeChunk)) failed[i] = 1;
      } catch (const TAgeError& e) {
        failed[i] = 2;
        armourErrors[i] = e.what();
      }
    });
    bool bad = false;
    for (size_t i = first; i < first + count; ++i) bad |= failed[i] != 0;
    if (bad) break;
    if (options.Passed && first + count < chunks.Count)
      options.Passed(file.TextOffset(base + (first + count) * kAgeSealedChunk));
  }
  for (size_t i = 0; i < chunks.Count; ++i)
    if (failed[i] == 2) throw TAgeError(TAgeFailure::Armour, armourErrors[i]);
  for (size_t i = 0; i < chunks.Count; ++i)
    if (failed[i] == 1) {
      if (i + 1 == chunks.Count)
        throw TAgeError(TAgeFailure::Payload, "age payload: the last chunk (" + std::to_string(i + 1) +
                                                  ") does not open as the final one: the file is cut short, "
                                                  "runs on past its end, or was changed");
      throw TAgeError(TAgeFailure::Payload, "age payload: chunk " + std::to_string(i + 1) + " of " +
                                                std::to_string(chunks.Count) + " does not open (the file was changed)");
    }
  return plain;
}

}  // namespace tavrin
