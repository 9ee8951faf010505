// Whole 64-byte blocks of Shift-JIS to UTF-8 and back through the
// per-character tables of the payload rule: with AVX-512's byte permutes,
// gathers and compress, a block's characters are found from its bytes and
// looked up 16 at a time; with AVX2 their keys are made for the whole
// block, packed by shuffles and looked up one after another. Each stops,
// leaving the block to the caller's own loop, at anything its table cannot
// answer yet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/text_paths.h"

namespace tavrin {

// Whether this CPU has what they need (AVX-512 F, BW, VBMI and VBMI2).
bool ShiftJisBlocksSupported();

// The UTF-8 of whole blocks of Shift-JIS from p (a character begins there)
// at out, while room is left for a block (256 bytes) and 128 bytes of
// text; gives the bytes written and moves p past the blocks taken.
// text: per character (its byte, or lead << 8 | trail) up to three bytes
// of UTF-8 and their count in the top byte; 0 for not yet known, and any
// count above 3 for none. A block with either stops it at its start.
size_t Utf8OfShiftJisBlocks(const unsigned char*& p, const unsigned char* end, char* out, size_t room,
                            const uint32_t* text);

// The same without writing: moves p past whole blocks of Shift-JIS whose
// characters the table knows to have UTF-8.
void PassKnownShiftJisBlocks(const unsigned char*& p, const unsigned char* end, const uint32_t* text);

// The Shift-JIS of whole blocks of UTF-8 from p, as above; the text up to
// end must be valid UTF-8 of whole characters. code: per code point below
// 0x10000, and one more entry after them, its one byte or lead << 8 |
// trail; kUnknown and kNone stop it at the block's start, and so does a
// character of four bytes.
size_t ShiftJisOfUtf8Blocks(const unsigned char*& p, const unsigned char* end, char* out, size_t room,
                            const uint16_t* code, uint16_t kUnknown, uint16_t kNone);

// The same three with AVX2, block for block as above.
size_t Utf8OfShiftJisBlocksAvx2(const unsigned char*& p, const unsigned char* end, char* out, size_t room,
                                const uint32_t* text);
void PassKnownShiftJisBlocksAvx2(const unsigned char*& p, const unsigned char* end, const uint32_t* text);
size_t ShiftJisOfUtf8BlocksAvx2(const unsigned char*& p, const unsigned char* end, char* out, size_t room,
                                const uint16_t* code, uint16_t kUnknown, uint16_t kNone);

// One width's forms.
struct TShiftJisBlockForms {
  size_t (*Utf8Of)(const unsigned char*&, const unsigned char*, char*, size_t, const uint32_t*);
  void (*PassKnown)(const unsigned char*&, const unsigned char*, const uint32_t*);
  size_t (*ShiftJisOf)(const unsigned char*&, const unsigned char*, char*, size_t, const uint16_t*, uint16_t,
                       uint16_t);
};

// The widest forms a path has on this CPU: AVX-512's on Avx512 where the CPU
// has all they need, else AVX2's on Avx2 and up; null for none.
const TShiftJisBlockForms* ShiftJisBlocksOf(TTextPath path);

}  // namespace tavrin
