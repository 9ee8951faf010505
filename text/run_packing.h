// The run-length packing a text gets before it is sealed: runs of five and
// more bytes become a token, a 0xFF byte is escaped. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "system/secret.h"

namespace tavrin {

TSecretString PackRuns(std::string_view text);
// Packs n bytes at text into out, which has room for PackedBound of them;
// gives the packed length.
size_t PackRunsTo(const char* text, size_t n, char* out);
size_t PackedBound(const char* text, size_t n);
// Stops at a zero byte where a token begins, and at the end of packed.
TSecretString UnpackRuns(std::string_view packed);
TSecretString UnpackRuns(const char* packed, size_t n);

// Packs a text held whole into pieces of output, the same bytes as
// PackRunsTo: a long run is cut only after a whole 255-byte token, which is
// where the packing of the whole text ends one token anyway.
class TRunPacker {
 public:
  explicit TRunPacker(std::string_view text) : FText(text) {}
  // Writes at most room bytes at out; gives how many. Fewer than room when
  // the next token does not fit (never more than 4 short of it), or at the
  // end of the text.
  size_t Pack(char* out, size_t room);
  bool Done() const { return FAt == FText.size(); }
  // The bytes of the text packed so far.
  size_t At() const { return FAt; }

 private:
  std::string_view FText;
  size_t FAt = 0;  // first byte not yet written
};

// For packed bytes unpacked in parts, each at its place: the length of
// their text (ended: up to a zero byte where a token begins, which ends
// the text), and that text written at out. A cut token at the end gives
// nothing.
size_t UnpackedLength(const char* packed, size_t n, bool& ended);
void UnpackRunsTo(const char* packed, size_t n, char* out);
// A token begins at packed[at] when neither of the two bytes before it is
// 0xFF (which begins every token of more than one byte).
inline bool TokenBeginsAt(const char* packed, size_t at) {
  return static_cast<uint8_t>(packed[at - 1]) != 0xFF && static_cast<uint8_t>(packed[at - 2]) != 0xFF;
}

// Unpacks packed bytes that arrive in pieces: the same text as UnpackRuns
// of them all. A token cut between pieces waits for the next one.
class TRunUnpacker {
 public:
  TRunUnpacker() = default;
  // A token held cut is packed text.
  ~TRunUnpacker() { Wipe(FHeld, sizeof FHeld); }
  TRunUnpacker(const TRunUnpacker&) = default;
  TRunUnpacker& operator=(const TRunUnpacker&) = default;
  // Appends the text of n packed bytes to out; false once a zero byte where
  // a token begins has ended the text (nothing after it is text).
  bool Unpack(const char* packed, size_t n, TSecretString& out);
  // No token is held cut and the text has not ended: what follows may be
  // unpacked elsewhere.
  bool Between() const { return FHeldCount == 0 && !FEnded; }
  // A zero byte where a token begins was met elsewhere.
  void End() { FEnded = true; }

 private:
  char FHeld[3] = {};
  size_t FHeldCount = 0;
  bool FEnded = false;
};

}  // namespace tavrin
