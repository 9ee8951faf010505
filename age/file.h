// An age file whole: sealed to recipients as its plain text comes, and
// opened under identities only when every byte of it holds. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "age/parts.h"
#include "age/recipient.h"
#include "age/stream.h"
#include "system/secret.h"

namespace tavrin {

class TAgeArmourWriter;

// Seals plain text to recipients, written to sink as it comes: the header
// first, then the payload's chunks in batches sealed on the caller's
// threads, each batch's armour made as its chunks are and written while
// the next batch is sealed (the sink is then called on any of the
// threads, one call at a time, in order). Binary, or armour.
class TAgeWriter {
 public:
  using TSink = std::function<void(const char* data, size_t n)>;
  struct TOptions {
    bool Armour = false;
    bool Crlf = false;          // armour lines end in CR LF
    TAgeRunParts Run;           // the threads chunks and lines are shared among
    size_t BatchChunks = 16;    // chunks sealed together: the memory taken
  };
  // Throws std::invalid_argument for no recipient, more than the header's
  // stanza limit, or a passphrase beside anything else.
  TAgeWriter(const std::vector<const TAgeRecipient*>& recipients, TSink sink, TOptions options);
  TAgeWriter(const std::vector<const TAgeRecipient*>& recipients, TSink sink)
      : TAgeWriter(recipients, std::move(sink), TOptions{}) {}
  ~TAgeWriter();
  TAgeWriter(const TAgeWriter&) = delete;
  TAgeWriter& operator=(const TAgeWriter&) = delete;

  void Write(const uint8_t* data, size_t n);
  // Seals what is left as the final chunk; nothing may be written after.
  void Finish();

  // Reads n bytes at `at` of the plain text into out, all of them (or
  // throws); on any of the threads, for ranges that do not overlap.
  using TRead = std::function<void(size_t at, uint8_t* out, size_t n)>;
  // The whole plain text, n bytes, read chunk by chunk on the threads
  // straight into the place where each is sealed, then finished: no copy
  // of it is held. Nothing may be written before or after.
  void SealFrom(size_t n, const TRead& read);

 private:
  // Where chunk i of a batch is: its plain text, read first into room
  // (where it is sealed) when it is not elsewhere.
  using TChunkIn = std::function<const uint8_t*(size_t i, uint8_t* room)>;
  // Seals `chunks` chunks as the next ones, all whole but the last one
  // (lastSize bytes), final or not.
  void Seal(size_t chunks, size_t lastSize, bool final, const TChunkIn& in);
  // Seals the held chunk and n bytes (whole chunks) at plain after it.
  void SealHeldAnd(const uint8_t* plain, size_t n);
  void Out(const uint8_t* data, size_t n);
  // Writes the last batch's output, if any is held.
  void Flush();

  TSink FSink;
  TOptions FOptions;
  std::unique_ptr<TAgeArmourWriter> FArmour;
  TAgePayloadKey FKey;
  TSecretBytes FPlain;  // held plain text: the last chunk so far
  size_t FHeld = 0;
  TSecretBytes FSealed[2];  // binary: batches in turn (read in place: plain first)
  int FTurn = 0;
  std::string_view FPending;  // the last batch's output, not yet written
  uint64_t FNextChunk = 0;
  bool FFinished = false;
};

// The whole of an age file for plain bytes, binary or armour.
std::string AgeSeal(const uint8_t* plain, size_t n, const std::vector<const TAgeRecipient*>& recipients,
                    TAgeWriter::TOptions options = {});

struct TAgeOpenOptions {
  TAgeRunParts Run;          // the threads chunks are shared among
  size_t BatchChunks = 32;   // chunks read together before Passed is told
  // Told, batch after batch, that the file's text before `to` (offsets of
  // the source's own text: TAgeSource::TextOffset) is not read again, so
  // that a caller may let a mapped file's pages go.
  std::function<void(size_t to)> Passed;
};

// The plain text of a sealed file (a binary one in memory, TAgeBytes, or
// armour, TAgeArmour) under the first identity that opens it. Throws
// TAgeError; gives nothing unless the header verifies and every chunk
// opens to the final one.
TSecretBytes AgeOpen(const TAgeSource& file, const std::vector<const TAgeIdentity*>& identities,
                     const TAgeOpenOptions& options = {});
inline TSecretBytes AgeOpen(const TAgeSource& file, const std::vector<const TAgeIdentity*>& identities,
                            const TAgeRunParts& run) {
  TAgeOpenOptions options;
  options.Run = run;
  return AgeOpen(file, identities, options);
}

// An age file whose header opened under an identity: its chunks, opened on
// demand, on any thread.
class TAgeOpener {
 public:
  // Throws TAgeError when the header does not parse, no identity opens it,
  // its MAC is wrong, or no chunk layout gives the payload's length.
  TAgeOpener(const TAgeSource& file, const std::vector<const TAgeIdentity*>& identities);
  size_t Chunks() const { return FChunks.Count; }
  size_t PlainSize() const { return FChunks.Plain; }
  size_t PlainOf(size_t chunk) const;
  // Chunk i's text at out (PlainOf(i) bytes); false when it does not
  // authenticate. Throws TAgeError (Armour) for a letter outside base64.
  bool Open(size_t i, uint8_t* out, std::vector<uint8_t>& scratch) const;
  // Where chunk i starts in the source's text.
  size_t TextOffset(size_t chunk) const;

 private:
  const TAgeSource& FFile;
  TAgePayloadKey FKey;
  size_t FBase = 0;  // the first chunk's offset
  TAgeChunks FChunks;
};

// A chunk's text that the caller's check refused (chunk: its index).
struct TAgeRefusedText {
  size_t Chunk;
};

// Tells whether chunk i's text (n bytes) is what the caller can give; on
// any thread, each chunk once, in no order.
using TAgeCheck = std::function<bool(size_t i, const uint8_t* plain, size_t n)>;

// The plain text of a sealed file to sink, a batch of chunks at a time,
// holding no more than a batch: every chunk is opened and checked first
// (check, when given, may refuse one: TAgeRefusedText is thrown; checked,
// when given, is called once all are, and may throw), and only then is
// the text opened again and written. Throws TAgeError as AgeOpen does,
// before anything is written; a file that changes between the two reads
// fails when it is found, what was written standing.
void AgeOpenTo(const TAgeSource& file, const std::vector<const TAgeIdentity*>& identities,
               const TAgeOpenOptions& options, const TAgeCheck& check, const std::function<void()>& checked,
               const TAgeWriter::TSink& sink);

}  // namespace tavrin
