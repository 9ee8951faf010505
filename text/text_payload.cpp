#include "text_payload.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "text/fill_ahead.h"
#include "system/platform.h"
#include "text/encodings/shift_jis_blocks.h"
#include "text/encodings/text_bytes.h"
#include "text/workers.h"

namespace tavrin {

bool IsAscii(std::string_view s) {
  unsigned char any = 0;
  for (const char c : s) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}


namespace {

// Large texts go to and from Shift-JIS a character at a time through tables
// filled from the system's converter as each character first appears: one
// lookup instead of a conversion there and another back for the round-trip
// check. The code page is stateless, so a text converts as its characters
// do one after another. A table answers only "yes" for certain; anything
// else is left to the converter.
constexpr size_t kTableMin = kShiftJisTableMin;

// Room for `more` bytes after the first `used` of out, which grows its size
// a step at a time inside what it has reserved: memory is only touched as
// it is written, and here each first touch of a page costs.
void MakeRoom(TSecretString& out, size_t used, size_t more) {
  constexpr size_t kStep = 64 << 10;
  if (out.size() - used >= more) return;
  if (out.capacity() - used < more) out.reserve(2 * out.capacity() + more);
  out.resize(std::min(out.capacity(), used + kStep));
}

// The length of the one- to three-byte UTF-8 sequence at p (n bytes there)
// and its code point; 0 when it is none of those.
size_t Utf8Sequence(const unsigned char* p, size_t n, uint32_t& u) {
  const unsigned char c = p[0];
  if (c < 0x80) {
    u = c;
    return 1;
  }
  if (c >= 0xC2 && c <= 0xDF && n >= 2 && (p[1] & 0xC0) == 0x80) {
    u = (c & 0x1Fu) << 6 | (p[1] & 0x3Fu);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF && n >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
    u = (c & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    if (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF)) return 0;  // overlong, surrogate
    return 3;
  }
  return 0;
}

// A large text goes to or from Shift-JIS in parts, one for each thread,
// each into a string of its own, which are then joined: a part's table
// learns the characters it meets. A part begins where a character begins.
constexpr size_t kPartsFrom = 1 << 20;

template <class Begins>
std::vector<size_t> PartEdges(std::string_view text, Begins begins) {
  const size_t n = text.size();
  const size_t parts = n < kPartsFrom ? 1 : RoadWorkers().Threads();
  std::vector<size_t> edges{0};
  for (size_t i = 1; i < parts; ++i) {
    size_t e = std::max(n / parts * i, edges.back());
    while (e < n && !begins(reinterpret_cast<const unsigned char*>(text.data()) + e)) ++e;
    edges.push_back(e);
  }
  edges.push_back(n);
  return edges;
}

// Converts each part into its string; false when any part fails.
// The parts hold text: each wipes itself when it goes.
using TParts = std::vector<TSecretString>;

template <class Convert>
bool ConvertParts(std::string_view text, const std::vector<size_t>& edges, TParts& outs,
                  Convert convert) {
  const size_t parts = edges.size() - 1;
  outs.assign(parts, {});
  std::vector<char> ok(parts, 0);
  RoadWorkers().Run(parts, [&](size_t i) { ok[i] = convert(text.substr(edges[i], edges[i + 1] - edges[i]), outs[i]); });
  return std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; });
}

size_t JoinedLength(const TParts& outs) {
  size_t n = 0;
  for (const TSecretString& o : outs) n += o.size();
  return n;
}

// The parts one after another at out, each copied by a thread.
void JoinParts(const TParts& outs, char* out) {
  std::vector<size_t> at{0};
  for (const TSecretString& o : outs) at.push_back(at.back() + o.size());
  RoadWorkers().Run(outs.size(), [&](size_t i) {
    if (!outs[i].empty()) std::memcpy(out + at[i], outs[i].data(), outs[i].size());
  });
}

bool BeginsUtf8(const unsigned char* p) { return (*p & 0xC0) != 0x80; }
// A byte below 0x40 is never a second byte: a character begins after it.
bool BeginsShiftJisAfterLow(const unsigned char* p) { return p[-1] < 0x40; }

}  // namespace

// Makes a UTF-8 text its own Shift-JIS, when every character converts there
// and back unchanged; else leaves it as it was. In place: Shift-JIS is
// never longer than its UTF-8, and new memory for a large text costs more
// here than converting it. On one thread each piece is converted into the
// encoder's small room and then moved behind where the reading has got to;
// on several, each part into a string of its own (one copy of the
// Shift-JIS beside the text, for a while).
bool ShiftJisByTableInPlace(TSecretString& text) {
  // A large text in parts: Shift-JIS is never longer than its UTF-8, so
  // the joined parts fit where the text was.
  const std::vector<size_t> edges = PartEdges(text, BeginsUtf8);
  if (edges.size() > 2) {
    TParts outs;
    if (!ConvertParts(text, edges, outs, [](std::string_view part, TSecretString& sjis) {
          TShiftJisEncoder encoder(part.size());
          return encoder.Put(part) && encoder.Finish(sjis);
        }))
      return false;
    const size_t n = JoinedLength(outs);
    JoinParts(outs, text.data());
    text.resize(n);
    return true;
  }
  constexpr size_t kPiece = 32 << 10;
  TShiftJisEncoder encoder(kPiece);
  char* const data = text.data();
  const size_t n = text.size();
  size_t written = 0, at = 0;
  bool ok = true;
  while (at < n) {
    // Pieces of whole characters, so that what is written stands for all
    // the text before the next piece.
    size_t end = std::min(n, at + kPiece);
    while (end < n && end > at && (static_cast<unsigned char>(data[end]) & 0xC0) == 0x80) --end;
    if (end == at) end = std::min(n, at + kPiece);  // no UTF-8: the encoder refuses it
    if (!encoder.Put(std::string_view(data + at, end - at))) {
      ok = false;
      break;
    }
    const std::string_view out = encoder.Written();
    std::memcpy(data + written, out.data(), out.size());
    written += out.size();
    encoder.Forget();
    at = end;
  }
  TSecretString rest;
  if (ok && encoder.Finish(rest) && rest.empty()) {
    text.resize(written);
    return true;
  }
  // What was written is back from its Shift-JIS, which is exact for every
  // character the table took; the text after it was never written over.
  if (written > 0) {
    TSecretString before;
    if (!TextOfShiftJisByTable(std::string_view(data, written), before) || before.size() > at)
      throw std::logic_error("a text made Shift-JIS in place did not come back");
    std::memcpy(data, before.data(), before.size());
  }
  return false;
}

namespace {

// The same through the converter, a piece of whole characters at a time,
// so that no second copy of a large text is ever held. Small pieces: a
// large text comes here mostly after the table has found a character
// Shift-JIS lacks, and the first piece that holds it ends the work.
bool ShiftJisByConverter(std::string_view utf8, TSecretString& sjis) {
  constexpr size_t kPiece = 64 << 10;
  TSecretString part, back;
  sjis.WipeAll();
  sjis.reserve(utf8.size());  // never longer than its UTF-8
  for (size_t at = 0; at < utf8.size();) {
    size_t end = std::min(utf8.size(), at + kPiece);
    while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) ++end;
    const std::string_view piece = utf8.substr(at, end - at);
    if (!ConvertText(piece, "UTF-8", "CP932", part) || !ConvertText(part, "CP932", "UTF-8", back) ||
        back.View() != piece)
      return false;
    sjis += part;
    at = end;
  }
  return true;
}

// The UTF-8 of Shift-JIS characters by a table filled from the system's
// converter as each character first appears.
class TShiftJisTable {
 public:
  // path: AVX-512 or AVX2 takes whole blocks a vector at a time where the
  // CPU can.
  explicit TShiftJisTable(TTextPath path = BestTextPath()) : FBlocks(ShiftJisBlocksOf(path)) {}

  // Whether every character of sjis converts alone; fills the table.
  bool Covers(std::string_view sjis) {
    const auto* p = reinterpret_cast<const unsigned char*>(sjis.data());
    const unsigned char* const end = p + sjis.size();
    bool fails = false;
    if (!FBlocks) {
      constexpr size_t kRoom = 4 << 10;
      char scratch[kRoom];
      while (p < end && !fails) Put(p, end, scratch, kRoom, fails);
      return !fails;
    }
    // Vectors look the characters up without writing them, while the table
    // knows them all; the block that stopped them one character at a time.
    while (p < end) {
      FBlocks->PassKnown(p, end, FText.data());
      for (const unsigned char* const stop = end - p > 64 ? p + 64 : end; p < stop;) {
        const unsigned lead = kLead[*p];
        if (lead != 0 && end - p < 2) return false;  // a lead byte at the end
        const unsigned key = lead != 0 ? KeyOf(p, 1) : *p;
        if ((FText[key] != 0 ? FText[key] : Fill(key, p, 1 + lead)) == kNone) return false;
        p += 1 + lead;
      }
    }
    return true;
  }
  // Writes the UTF-8 of whole characters from p at out while room for one
  // more is left; gives the bytes written and moves p past the characters
  // taken. A character new to the table is converted and kept; fails is
  // set when one has no UTF-8 of its own, and what was written is then no
  // answer. A lead byte at the end is one of those.
  size_t Put(const unsigned char*& p, const unsigned char* end, char* out, size_t room, bool& fails) {
    size_t used = 0;
    // Each entry's bytes go out as one 4-byte store, of which `count` count.
    // Every count is 1 to 3 and kNone's top byte is 0xFF: their OR shows
    // whether any character failed, without a branch.
    uint32_t all = 0;
    auto one = [&](const unsigned char* c, unsigned lead, unsigned key) {
      uint32_t t = FText[key];
      if (t == 0) [[unlikely]]
        t = Fill(key, c, 1 + lead);
      all |= t;
      const uint8_t bytes[4] = {static_cast<uint8_t>(t), static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t >> 16),
                                0};
      std::memcpy(out + used, bytes, 4);
      used += t >> 24;
    };
    // 64 bytes at a time where they and the one after them are there: the
    // characters' first bytes from the block's lead bytes, then each
    // character's entry, none of them waiting on the one before.
    while (end - p >= 65 && used + 4 * 64 <= room) {
      // Vectors while the table knows every character; the block that
      // stopped them one character at a time, filling the table.
      if (FBlocks) {
        used += FBlocks->Utf8Of(p, end, out + used, room - used, FText.data());
        if (end - p < 65 || used + 4 * 64 > room) break;
      }
      const uint64_t leads = LeadsAtStart(p);
      for (uint64_t starts = ~(leads << 1); starts != 0; starts &= starts - 1) {
        const unsigned char* const c = p + __builtin_ctzll(starts);
        const unsigned lead = kLead[*c];
        one(c, lead, KeyOf(c, lead));
      }
      p += 64 + (leads >> 63);
    }
    // Without a branch on the kind of byte: text mixes them at random.
    while (end - p >= 2 && used + 4 <= room) {
      const unsigned lead = kLead[*p];
      one(p, lead, KeyOf(p, lead));
      p += 1 + lead;
    }
    if (p + 1 == end && used + 4 <= room) {
      if (kLead[*p]) all = kNone;
      else one(p, 0, *p);
      ++p;
    }
    if ((all >> 26) != 0) fails = true;
    return used;
  }

 private:
  // Up to three bytes of UTF-8 and their count in the top byte; 0 for not
  // yet converted.
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  // 1 for a lead byte, else 0.
  static constexpr auto kLead = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = IsShiftJisLead(static_cast<unsigned char>(c)) ? 1 : 0;
    return t;
  }();

  // A character's entry: its one byte, or lead << 8 | trail.
  static unsigned KeyOf(const unsigned char* c, unsigned lead) {
    return (static_cast<unsigned>(*c) << (8 * lead)) | (c[1] & (0u - lead));
  }

  // Bit i set where p[i] (of 8) is in a lead byte's range, eight at a time:
  // lead bytes are 0x80 plus 0x01-0x1F or 0x60-0x7C. Below 0x80 a byte's
  // sum with a constant under 0x80 never carries into the next.
  static uint64_t LeadBits(const unsigned char* p) {
    constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
    uint64_t x;
    std::memcpy(&x, p, 8);
    if constexpr (std::endian::native != std::endian::little) x = __builtin_bswap64(x);
    const uint64_t low = x & ~kHigh;
    auto atLeast = [low](unsigned v) { return low + (0x80 - v) * kOnes; };  // bit 7: low >= v
    const uint64_t in = (atLeast(0x01) & ~atLeast(0x20)) | (atLeast(0x60) & ~atLeast(0x7D));
    // Each byte's bit 7 to bit i of the result.
    return ((in & x & kHigh) >> 7) * 0x0102040810204080u >> 56;
  }

  // The lead bytes among the 64 at p (a character begins at p).
  static uint64_t LeadsAtStart(const unsigned char* p) {
    uint64_t range = 0;
    for (int i = 0; i < 64; i += 8) range |= LeadBits(p + i) << i;
    return ShiftJisLeadsAtStart(range);
  }

  __attribute__((noinline)) uint32_t Fill(unsigned key, const unsigned char* p, size_t n) {
    uint32_t& t = FText[key];
    t = kNone;
    if (ConvertText(std::string_view(reinterpret_cast<const char*>(p), n), "CP932", "UTF-8", FPart) && !FPart.empty() &&
        FPart.size() <= 3) {
      t = static_cast<uint32_t>(FPart.size()) << 24;
      for (size_t i = 0; i < FPart.size(); ++i)
        t |= static_cast<uint32_t>(static_cast<unsigned char>(FPart[i])) << (8 * i);
    }
    return t;
  }

  std::vector<uint32_t> FText = std::vector<uint32_t>(0x10000, 0);
  TSecretString FPart;  // a character of the text
  const TShiftJisBlockForms* FBlocks;
};

}  // namespace

// The per-character table: the code a one-byte value (< 0x100) or
// lead << 8 | trail.
struct TShiftJisEncoder::TTable {
  static constexpr uint16_t kUnknown = 0xFFFF, kNone = 0xFFFE;
  // One more entry than code points: a vector reads two entries at a time.
  std::vector<uint16_t> Code = std::vector<uint16_t>(0x10001, kUnknown);
  TSecretString Part, Back;  // a character of the text

  uint16_t Of(uint32_t u, const unsigned char* p, size_t n) {
    const uint16_t c = Code[u];
    return c != kUnknown ? c : Fill(u, p, n);
  }

  __attribute__((noinline)) uint16_t Fill(uint32_t u, const unsigned char* p, size_t n) {
    uint16_t& c = Code[u];
    const std::string_view one(reinterpret_cast<const char*>(p), n);
    c = kNone;
    if (ConvertText(one, "UTF-8", "CP932", Part) && ConvertText(Part, "CP932", "UTF-8", Back) && Back.View() == one) {
      const auto b0 = static_cast<uint16_t>(static_cast<unsigned char>(Part[0]));
      if (Part.size() == 1) c = b0;
      else if (Part.size() == 2 && b0 != 0 && b0 < 0xFF)
        c = static_cast<uint16_t>(b0 << 8 | static_cast<unsigned char>(Part[1]));
    }
    return c;
  }
};

TShiftJisEncoder::TShiftJisEncoder(size_t bound, TTextPath path)
    : FTable(std::make_unique<TTable>()), FBlocks(ShiftJisBlocksOf(path)) {
  FOut.reserve(bound);  // never longer than its UTF-8
  FFill = TFillAhead(FOut, bound);
}

TShiftJisEncoder::~TShiftJisEncoder() = default;

bool TShiftJisEncoder::Put(std::string_view utf8) {
  if (FFailed) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const unsigned char* const end = p + utf8.size();
  // A character cut at the end of the last piece, made whole first.
  while (FCarried > 0 && p < end) {
    FCarry[FCarried++] = *p++;
    if (Take(FCarry, FCarried, true) == 0 && FFailed) return false;
  }
  // Whole blocks by vectors need valid UTF-8 of whole characters: up to a
  // character cut at the end, checked at once.
  const unsigned char* whole = p;
  if (FBlocks) {
    whole = end;
    for (const unsigned char* q = end; q > p && end - q < 4;) {
      const unsigned c = *--q;
      if ((c & 0xC0) == 0x80) continue;
      if (c >= 0xC0 && end - q < (c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2)) whole = q;
      break;
    }
    if (!IsUtf8(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(whole - p)))) whole = p;
  }
  while (p < end) {
    // ASCII and three-byte characters, the bulk of Japanese text, in a
    // tight loop; anything else, and a character cut at the end, by Take.
    if (FOut.size() - FUsed < 192) {
      FFill.Ahead(FOut);
      MakeRoom(FOut, FUsed, 192);
    }
    // Vectors while the table knows every character; the block that
    // stopped them one character at a time, filling the table.
    if (whole - p >= 128) {
      FUsed += FBlocks->ShiftJisOf(p, whole, FOut.data() + FUsed, FOut.size() - FUsed, FTable->Code.data(),
                                   TTable::kUnknown, TTable::kNone);
      if (FOut.size() - FUsed < 192) continue;
    }
    const unsigned char* const stop = whole - p >= 128 ? p + 64 : end;
    char* const out = FOut.data();
    const size_t room = FOut.size() - 1;
    size_t used = FUsed;
    // Without a branch on the kind of character: text mixes them at random.
    while (used < room && end - p >= 3 && p < stop) {
      const unsigned c = p[0];
      const unsigned three = (c >> 4) == 0xE;
      const uint32_t u3 = (c & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
      const uint32_t u = three ? u3 : c;
      const bool bad = three ? ((p[1] & 0xC0) != 0x80) | ((p[2] & 0xC0) != 0x80) | (u3 < 0x800) |
                                   (u3 >= 0xD800 && u3 <= 0xDFFF)
                             : c >= 0x80;
      if (bad) break;
      const size_t n = 1 + 2 * three;
      const uint16_t code = FTable->Of(u, p, n);
      if (code == TTable::kNone) break;
      const unsigned two = code >= 0x100;
      out[used] = static_cast<char>(two ? code >> 8 : code);
      out[used + 1] = static_cast<char>(code);
      used += 1 + two;
      p += n;
    }
    FUsed = used;
    if (p == end) break;
    const size_t n = Take(p, static_cast<size_t>(end - p), false);
    if (n == 0) return !FFailed;
    p += n;
  }
  return true;
}

size_t TShiftJisEncoder::Take(const unsigned char* p, size_t n, bool carried) {
  const unsigned char c = p[0];
  const size_t need = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : 0;
  if (need == 0) {
    FFailed = true;  // no UTF-8 of one to three bytes: the converter decides
    return 0;
  }
  if (n < need) {
    if (!carried) {
      std::memcpy(FCarry, p, n);
      FCarried = n;
    }
    return 0;
  }
  uint32_t u;
  uint16_t code;
  if (Utf8Sequence(p, need, u) != need || (code = FTable->Of(u, p, need)) == TTable::kNone) {
    FFailed = true;
    return 0;
  }
  if (FOut.size() - FUsed < 2) {
    FFill.Ahead(FOut);
    MakeRoom(FOut, FUsed, 2);
  }
  if (code >= 0x100) FOut[FUsed++] = static_cast<char>(code >> 8);
  FOut[FUsed++] = static_cast<char>(code);
  if (carried) FCarried = 0;
  return need;
}

bool TShiftJisEncoder::Finish(TSecretString& sjis) {
  if (FFailed || FCarried > 0) return false;
  FOut.resize(FUsed);
  sjis = std::move(FOut);
  return true;
}

namespace {
bool TextOfShiftJisWhole(std::string_view sjis, TSecretString& out, TTextPath path);
}  // namespace

bool TextOfShiftJisByTable(std::string_view sjis, TSecretString& out) {
  return TextOfShiftJisByTable(sjis, out, BestTextPath());
}

bool TextOfShiftJisByTable(std::string_view sjis, TSecretString& out, TTextPath path) {
  const std::vector<size_t> edges = PartEdges(sjis, BeginsShiftJisAfterLow);
  if (edges.size() <= 2) return TextOfShiftJisWhole(sjis, out, path);
  TParts outs;
  if (!ConvertParts(sjis, edges, outs, [path](std::string_view part, TSecretString& utf8) {
        return TextOfShiftJisWhole(part, utf8, path);
      }))
    return false;
  const size_t n = JoinedLength(outs);
  TSecretString utf8;
  utf8.resize_and_overwrite(n, [&](char* p, size_t) {
    JoinParts(outs, p);
    return n;
  });
  out = std::move(utf8);
  return true;
}

namespace {

bool TextOfShiftJisWhole(std::string_view sjis, TSecretString& out, TTextPath path) {
  // One pass, checking as it goes: a text that fails leaves out as it was.
  TShiftJisTable table(path);
  TSecretString utf8;
  utf8.reserve(sjis.size() + sjis.size() / 2);  // two bytes make at most three
  TFillAhead fill(utf8, utf8.capacity());
  size_t used = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(sjis.data());
  const unsigned char* const end = p + sjis.size();
  bool fails = false;
  while (p < end && !fails) {
    fill.Ahead(utf8);
    MakeRoom(utf8, used, 4);
    used += table.Put(p, end, utf8.data() + used, utf8.size() - used, fails);
  }
  if (fails) return false;
  utf8.resize(used);
  out = std::move(utf8);
  return true;
}

}  // namespace

TPayload PayloadOfText(TSecretString utf8) {
  TPayload p;
  // ASCII is the same bytes in both: no conversion needed.
  if (IsAscii(utf8)) {
    p.Bytes = std::move(utf8);
    return p;
  }
  // The way back must give the same text: no default character and no
  // best-fit mapping (a yen sign is not a backslash).
  if (utf8.size() >= kTableMin && ShiftJisByTableInPlace(utf8)) {
    p.Form = TPayloadForm::ShiftJis;
    p.Bytes = std::move(utf8);
    return p;
  }
  TSecretString sjis;
  if (ShiftJisByConverter(utf8, sjis)) {
    p.Form = TPayloadForm::ShiftJis;
    p.Bytes = std::move(sjis);
    return p;
  }
  if (!IsUtf8(utf8)) throw ETextEncoding("the text is not valid UTF-8");
  p.Form = TPayloadForm::Utf8;
  p.Bytes = std::move(utf8);
  return p;
}

bool TextOfPayload(TPayload payload, TSecretString& utf8) {
  if (IsAscii(payload.Bytes) ||
      (payload.Form == TPayloadForm::Utf8 && IsUtf8(payload.Bytes))) {
    utf8 = std::move(payload.Bytes);
    return true;
  }
  if (payload.Form == TPayloadForm::Utf8) return false;
  return (payload.Bytes.size() >= kTableMin && TextOfShiftJisByTable(payload.Bytes, utf8)) ||
         ConvertText(payload.Bytes, "CP932", "UTF-8", utf8);
}

bool WriteTextOfPayload(const TPayload& payload, const std::function<void(const char*, size_t)>& sink) {
  const TSecretString& bytes = payload.Bytes;
  if (IsAscii(bytes) || (payload.Form == TPayloadForm::Utf8 && IsUtf8(bytes))) {
    if (!bytes.empty()) sink(bytes.data(), bytes.size());
    return true;
  }
  if (payload.Form == TPayloadForm::Utf8) return false;
  TShiftJisTable table;
  if (bytes.size() < kTableMin || !table.Covers(bytes)) {
    TSecretString utf8;
    if (!TextOfPayload(payload, utf8)) return false;
    sink(utf8.data(), utf8.size());
    return true;
  }
  // Checked whole first, so that nothing is written of a text that fails.
  constexpr size_t kPiece = 64 << 10;
  TSecretBytes piece(kPiece);  // the text on its way: wiped when it goes
  char* const room = reinterpret_cast<char*>(piece.data());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = p + bytes.size();
  bool fails = false;  // Covers has seen every character
  while (p < end) sink(room, table.Put(p, end, room, kPiece, fails));
  return true;
}

const char* PayloadTag(TPayloadForm form) {
  return form == TPayloadForm::Utf8 ? kTagUtf8 : kTagShiftJis;
}

TPayloadForm PayloadFormOfTag(const std::string& tag) {
  return tag == kTagUtf8 ? TPayloadForm::Utf8 : TPayloadForm::ShiftJis;
}

}  // namespace tavrin
