// Finding armour among the lines of a text in one pass, and putting the
// text together again with the armour opened.
#include "text/armour_in_text.h"

#include <array>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tavrin {
namespace {

// Armour's letters: the 64 its blocks are written in ("=" never is).
constexpr std::array<bool, 256> kLetters = [] {
  std::array<bool, 256> table{};
  for (const char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"))
    table[static_cast<uint8_t>(c)] = true;
  return table;
}();

constexpr size_t kBlockLetters = 12;
constexpr size_t kLineLetters = 72;  // the encoder's line: six blocks
// The shortest armour that opens: a header and one block of text.
constexpr size_t kLeastArmour = 3 * kBlockLetters;

bool IsPrefixChar(char c) { return c == '>' || c == ' ' || c == '\t'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The first byte at or after p that is no letter.
size_t SkipLetters(const char* s, size_t p, size_t n) {
#ifdef __SSE2__
  // Sixteen at a time where the build has SSE2 (every 64-bit x86): a 10 MB
  // base64 attachment is all letters.
  const __m128i caseBit = _mm_set1_epi8(0x20);
  while (n - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
    const __m128i lower = _mm_or_si128(v, caseBit);
    const __m128i alpha = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                        _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
    const __m128i digit =
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
    const __m128i sign = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('+')), _mm_cmpeq_epi8(v, _mm_set1_epi8('/')));
    const auto letters = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(alpha, digit), sign)));
    if (letters != 0xFFFF) return p + static_cast<size_t>(__builtin_ctz(~letters));
    p += 16;
  }
#else
  // Eight at a time: one test of eight keeps a long letter run cheap.
  while (n - p >= 8) {
    const auto* u = reinterpret_cast<const uint8_t*>(s + p);
    if (!(kLetters[u[0]] & kLetters[u[1]] & kLetters[u[2]] & kLetters[u[3]] & kLetters[u[4]] & kLetters[u[5]] &
          kLetters[u[6]] & kLetters[u[7]]))
      break;
    p += 8;
  }
#endif
  while (p < n && kLetters[static_cast<uint8_t>(s[p])]) ++p;
  return p;
}

struct TLine {
  size_t Start = 0;
  size_t PrefixEnd = 0;  // after the quote prefix or indentation
  size_t End = 0;        // before its line break
  size_t Next = 0;       // the next line's start; the text's size after the last
  size_t Letters = 0;    // letters after the prefix; 0 unless the line is armour-like

  std::string_view Prefix(std::string_view text) const { return text.substr(Start, PrefixEnd - Start); }
  bool IsArmourLike() const { return Letters > 0; }
};

// Whether the twelve bytes at u are all letters; no branch, as most lines
// fail here and at no foreseeable byte.
bool EndsInABlock(const uint8_t* u) {
  bool all = true;
  for (size_t i = 0; i < kBlockLetters; ++i) all &= kLetters[u[i]];
  return all;
}

TLine ReadLine(std::string_view text, size_t at) {
  const char* s = text.data();
  const size_t n = text.size();
  TLine line;
  line.Start = at;
  const void* lf = std::memchr(s + at, '\n', n - at);
  const size_t lineEnd = lf ? static_cast<size_t>(static_cast<const char*>(lf) - s) : n;
  line.Next = lf ? lineEnd + 1 : n;
  line.End = lineEnd > at && s[lineEnd - 1] == '\r' ? lineEnd - 1 : lineEnd;
  size_t end = line.End;
  while (end > at && IsBlank(s[end - 1])) --end;
  // A line of armour ends in a block of letters at least, so a shorter
  // one ("Bye", "Hello") is other text even when letters only; and most
  // lines are told apart by their last twelve bytes alone.
  if (end - at < kBlockLetters || !EndsInABlock(reinterpret_cast<const uint8_t*>(s + end - kBlockLetters)))
    return line;
  size_t p = at;
  while (p < end && IsPrefixChar(s[p])) ++p;
  line.PrefixEnd = p;
  if (SkipLetters(s, p, end) == end) line.Letters = end - p;
  return line;
}

// The next line of the same run after line, if there is one.
bool NextInRun(std::string_view text, const TLine& line, TLine& next) {
  if (line.Next >= text.size()) return false;
  const TLine read = ReadLine(text, line.Next);  // line and next may be one
  if (!read.IsArmourLike() || read.Prefix(text) != line.Prefix(text)) return false;
  next = read;
  return true;
}

bool IsKnownTag(const std::string& tag) { return tag == kTagShiftJis || tag == kTagUtf8; }

// Whether an armour can start with a line of these letters: as the encoder
// writes it, its first line holds 72 letters, or all of it (3 to 5 blocks)
// when shorter; more when a program joined its lines.
bool CanOpenArmour(size_t letters) {
  return letters >= kLineLetters || (letters >= kLeastArmour && letters % kBlockLetters == 0);
}

// Whether the run that starts at first opens under cipher, told as whole
// armour is told by its first 72 letters; its header must also name a
// payload (a text has many runs, so the 16-bit checksum alone is not enough).
bool Opens(std::string_view text, const TLine& first, TTextCipher& cipher) {
  if (!CanOpenArmour(first.Letters)) return false;
  char head[kLineLetters];
  size_t have = 0;
  TLine line = first;
  for (;;) {
    for (size_t p = line.PrefixEnd; p < line.PrefixEnd + line.Letters && have < kLineLetters; ++p)
      head[have++] = text[p];
    if (have == kLineLetters || !NextInRun(text, line, line)) break;
  }
  if (have < kLeastArmour) return false;
  // The tag is in the second block: two blocks turn most runs away at a
  // third of the cost of six.
  cipher.IsEncrypted(std::string_view(head, 2 * kBlockLetters));
  if (!IsKnownTag(cipher.EnvelopeTag())) return false;
  return cipher.IsEncrypted(std::string_view(head, have)) && IsKnownTag(cipher.EnvelopeTag());
}

// The last line of the armour that opens at first, and what it holds. Its
// lines are as the encoder writes them (72 letters each, the last a
// multiple of 12) unless the armour then lacks letters: then it is the
// whole run, as a mail program may have wrapped it.
TLine OpenRun(std::string_view text, const TLine& first, TTextCipher& cipher, TOpened& opened) {
  TLine last = first, line = first;
  bool laidOut = false;
  for (;;) {
    if (line.Letters == kLineLetters) {
      last = line;
      laidOut = true;
    } else if (line.Letters < kLineLetters && line.Letters % kBlockLetters == 0) {
      last = line;
      laidOut = true;
      break;
    } else {
      break;
    }
    if (!NextInRun(text, line, line)) break;
  }
  const auto span = [&](const TLine& end) { return text.substr(first.Start, end.End - first.Start); };
  // Each probe clears the whole work buffer: give a large one back at once.
  if (laidOut) {
    opened = cipher.Open(span(last));
    cipher.ReleaseBuffer();
    if (!opened.CutShort) return last;
  }
  const TLine laidOutEnd = last;
  line = last;
  while (NextInRun(text, line, line)) last = line;
  if (!laidOut || last.Start != laidOutEnd.Start) {
    opened = cipher.Open(span(last));
    cipher.ReleaseBuffer();
  }
  return last;
}

// Calls found(piece start, last line, opened) for each armour run that
// opens, in order; stops when found gives false.
template <class Found>
void ScanRuns(std::string_view text, TTextCipher& cipher, bool open, Found found,
              const TTextCipher::TTextPassed& passed = {}) {
  cipher.ReleaseBuffer();  // a probe clears the whole buffer, however large
  size_t at = 0, told = 0;
  // The run a failed start belongs to: its other lines start nothing.
  bool inFailedRun = false;
  std::string_view failedPrefix;
  while (at < text.size()) {
    if (passed && at - told >= (256u << 10)) {
      passed(told, at);
      told = at;
    }
    const TLine line = ReadLine(text, at);
    if (!line.IsArmourLike()) {
      inFailedRun = false;
      at = line.Next;
      continue;
    }
    if (inFailedRun && line.Prefix(text) == failedPrefix) {
      at = line.Next;
      continue;
    }
    if (!Opens(text, line, cipher)) {
      inFailedRun = true;
      failedPrefix = line.Prefix(text);
      at = line.Next;
      continue;
    }
    inFailedRun = false;
    TOpened opened;
    const TLine last = open ? OpenRun(text, line, cipher, opened) : line;
    if (!found(line.Start, last, std::move(opened))) return;
    at = last.Next;
  }
  if (passed && told < text.size()) passed(told, text.size());
}

}  // namespace

std::vector<TTextPiece> FindArmour(std::string_view text, TTextCipher& cipher,
                                   const TTextCipher::TTextPassed& passed) {
  std::vector<TTextPiece> pieces;
  size_t literal = 0;
  ScanRuns(
      text, cipher, true,
      [&](size_t start, const TLine& last, TOpened opened) {
        if (start > literal) pieces.push_back({text.substr(literal, start - literal), false, {}});
        pieces.push_back({text.substr(start, last.End - start), true, std::move(opened)});
        literal = last.End;
        return true;
      },
      passed);
  if (!pieces.empty() && literal < text.size()) pieces.push_back({text.substr(literal), false, {}});
  return pieces;
}

bool HoldsArmour(std::string_view text, TTextCipher& cipher) {
  bool holds = false;
  ScanRuns(text, cipher, false, [&holds](size_t, const TLine&, TOpened) {
    holds = true;
    return false;  // one is enough
  });
  return holds;
}

bool HasArmourShape(std::string_view text) {
  const auto edge = [](char c) { return c == '\r' || c == '\n' || IsBlank(c); };
  size_t from = 0, to = text.size();
  while (from < to && edge(text[from])) ++from;
  while (to > from && edge(text[to - 1])) --to;
  const std::string_view whole = text.substr(from, to - from);
  constexpr std::string_view kAgeBegin = "-----BEGIN AGE ENCRYPTED FILE-----";
  constexpr std::string_view kAgeEnd = "-----END AGE ENCRYPTED FILE-----";
  if (whole.size() > kAgeBegin.size() + kAgeEnd.size() && whole.substr(0, kAgeBegin.size()) == kAgeBegin &&
      whole.substr(whole.size() - kAgeEnd.size()) == kAgeEnd)
    return true;
  size_t letters = 0;
  for (size_t at = 0; at < whole.size();) {
    const TLine line = ReadLine(whole, at);
    if (!line.IsArmourLike() || line.PrefixEnd != line.Start) return false;
    if (at == 0 && !CanOpenArmour(line.Letters)) return false;
    letters += line.Letters;
    at = line.Next;
  }
  return letters >= kLeastArmour && letters % kBlockLetters == 0;
}

bool AnyCutShort(const std::vector<TTextPiece>& pieces) {
  for (const TTextPiece& p : pieces)
    if (p.IsArmour && p.Opened.CutShort) return true;
  return false;
}

TSecretString JoinPieces(std::vector<TTextPiece> pieces, const std::function<TSecretString(TPayload)>& armourText,
                         const std::function<TSecretString(std::string_view)>& literalText) {
  TSecretString out;
  for (TTextPiece& p : pieces) {
    if (p.IsArmour)
      out += armourText(std::move(p.Opened.Payload));
    else if (literalText)
      out += literalText(p.Text);
    else
      out += p.Text;
  }
  return out;
}

}  // namespace tavrin
