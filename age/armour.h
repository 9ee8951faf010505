// age's strict armour: the file in padded canonical base64, 64 letters a
// line between "-----BEGIN AGE ENCRYPTED FILE-----" and its END line, lines
// ending in LF or CR LF, blank space only before and after. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "age/parts.h"
#include "age/stream.h"
#include "system/secret.h"

namespace tavrin {

extern const std::string_view kAgeArmourBegin;  // "-----BEGIN AGE ENCRYPTED FILE-----"
extern const std::string_view kAgeArmourEnd;    // "-----END AGE ENCRYPTED FILE-----"

// Whether text, its leading blank space set aside, starts as armour does
// ("-----"): what follows is then read as armour, and refused as such.
bool LooksLikeAgeArmour(std::string_view text);

// Armour read: its frame and line structure checked whole when made, its
// letters decoded as the bytes are read, on any thread.
class TAgeArmour final : public TAgeSource {
 public:
  // Throws TAgeError (Armour) when text is not strict armour in its frame,
  // its lines or its padding.
  explicit TAgeArmour(std::string_view text);
  size_t Size() const override { return FSize; }
  // Throws TAgeError (Armour) for a character outside base64.
  const uint8_t* Read(size_t offset, size_t n, std::vector<uint8_t>& scratch) const override;
  size_t TextOffset(size_t offset) const override;

 private:
  // The letters of group g (4 letters, 3 bytes).
  const char* Group(size_t g) const;

  const char* FText = nullptr;     // the text given
  const char* FLetters = nullptr;  // the first line's first letter
  size_t FLineStride = 0;          // 64 letters and the line end
  size_t FGroups = 0;              // whole groups of 4 letters, the padded last one included
  size_t FLines = 0;
  std::string_view FEol;           // the BEGIN line's line end, every line's
  size_t FSize = 0;                // bytes
  uint8_t FLast[3] = {};           // the last group's bytes, checked when made
};

// Writes armour as the bytes come: whole lines, shared among threads.
class TAgeArmourWriter {
 public:
  using TSink = std::function<void(const char* text, size_t n)>;
  // crlf: lines end in CR LF (else LF); batchMost: the largest batch.
  explicit TAgeArmourWriter(TSink sink, TAgeRunParts run = {}, bool crlf = false, size_t batchMost = 0);
  void Put(const uint8_t* data, size_t n);
  // The last line and the END line.
  void Finish();

  // A batch: the next n bytes made in place at Batch(n), their lines
  // written by the caller's threads as their bytes are ready (LinesWithin,
  // on any thread, for ranges that do not overlap), and its text taken by
  // EndBatch, not through the sink. The text of a batch stays until the
  // one after the next begins; Put and Finish only once it is written.
  uint8_t* Batch(size_t n);
  // The lines that lie wholly within the batch's bytes [from, to).
  void LinesWithin(size_t from, size_t to);
  // The batch's lines that no range held whole written too: its text.
  std::string_view EndBatch();

 private:
  void PutLines(const uint8_t* data, size_t lines);
  void PutLine(const uint8_t* data, char* line) const;

  TSink FSink;
  TAgeRunParts FRun;
  std::string FEol;
  uint8_t FCarry[48];
  size_t FCarried = 0;
  std::string FText;  // the lines of one Put, written in parts
  // The batch: its bytes after room for what was carried into it, its
  // lines (each marked once written), and two texts in turn.
  size_t FBatchMost;
  TSecretBytes FBytes;     // read in place: plain text until it is sealed
  size_t FBatchBytes = 0;  // carried and new
  std::vector<uint8_t> FWritten;
  std::string FTexts[2];
  int FTurn = 0;
};

}  // namespace tavrin
