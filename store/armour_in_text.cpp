// Finding armour among the lines of a text in one pass, and putting the
// text together again with the armour opened.
#include "store/armour_in_text.h"

#include <array>
#include <cstring>
#include <utility>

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
  // Eight at a time: most of a letter run is long, and one test of eight
  // keeps a 10 MB base64 line cheap.
  while (n - p >= 8) {
    const auto* u = reinterpret_cast<const uint8_t*>(s + p);
    if (!(kLetters[u[0]] & kLetters[u[1]] & kLetters[u[2]] & kLetters[u[3]] & kLetters[u[4]] & kLetters[u[5]] &
          kLetters[u[6]] & kLetters[u[7]]))
      break;
    p += 8;
  }
  while (p < n && kLetters[static_cast<uint8_t>(s[p])]) ++p;
  return p;
}

struct TLine {
  size_t Start = 0;
  size_t PrefixEnd = 0;  // after the quote prefix or indentation
  size_t End = 0;        // before its line break (armour lines only)
  size_t Next = 0;       // the next line's start; the text's size after the last
  size_t Letters = 0;    // letters after the prefix; 0 when the line holds anything else

  std::string_view Prefix(std::string_view text) const { return text.substr(Start, PrefixEnd - Start); }
  // A line of armour has a block of letters at least: a shorter one
  // ("Bye", "Hello") is other text, even when letters only.
  bool IsArmourLike() const { return Letters >= kBlockLetters; }
};

TLine ReadLine(std::string_view text, size_t at) {
  const char* s = text.data();
  const size_t n = text.size();
  TLine line;
  line.Start = at;
  size_t p = at;
  while (p < n && IsPrefixChar(s[p])) ++p;
  line.PrefixEnd = p;
  p = SkipLetters(s, p, n);
  const size_t letters = p - line.PrefixEnd;
  while (p < n && IsBlank(s[p])) ++p;
  const size_t end = p;
  if (p < n && s[p] == '\r' && (p + 1 == n || s[p + 1] == '\n')) ++p;
  if (p == n || s[p] == '\n') {
    line.End = end;
    line.Next = p == n ? n : p + 1;
    line.Letters = letters;
    return line;
  }
  // Anything else on the line: it is other text up to its line break.
  const void* lf = std::memchr(s + p, '\n', n - p);
  line.Next = lf ? static_cast<size_t>(static_cast<const char*>(lf) - s) + 1 : n;
  line.End = line.Next;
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

// Whether the run that starts at first opens under cipher, told as whole
// armour is told by its first 72 letters; its header must also name a
// payload (a text has many runs, so the 16-bit checksum alone is not enough).
bool Opens(std::string_view text, const TLine& first, TTextCipher& cipher) {
  char head[kLineLetters];
  size_t have = 0;
  TLine line = first;
  for (;;) {
    for (size_t p = line.PrefixEnd; p < line.PrefixEnd + line.Letters && have < kLineLetters; ++p)
      head[have++] = text[p];
    if (have == kLineLetters || !NextInRun(text, line, line)) break;
  }
  if (have < kLeastArmour) return false;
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
  if (laidOut) {
    opened = cipher.Open(span(last));
    if (!opened.CutShort) return last;
  }
  const TLine laidOutEnd = last;
  line = last;
  while (NextInRun(text, line, line)) last = line;
  if (!laidOut || last.Start != laidOutEnd.Start) opened = cipher.Open(span(last));
  return last;
}

// Calls found(piece start, last line, opened) for each armour run that
// opens, in order; stops when found gives false.
template <class Found>
void ScanRuns(std::string_view text, TTextCipher& cipher, bool open, Found found) {
  size_t at = 0;
  // The run a failed start belongs to: its other lines start nothing.
  bool inFailedRun = false;
  std::string_view failedPrefix;
  while (at < text.size()) {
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
}

}  // namespace

std::vector<TTextPiece> FindArmour(std::string_view text, TTextCipher& cipher) {
  std::vector<TTextPiece> pieces;
  size_t literal = 0;
  ScanRuns(text, cipher, true, [&](size_t start, const TLine& last, TOpened opened) {
    if (start > literal) pieces.push_back({text.substr(literal, start - literal), false, {}});
    pieces.push_back({text.substr(start, last.End - start), true, std::move(opened)});
    literal = last.End;
    return true;
  });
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

bool AnyCutShort(const std::vector<TTextPiece>& pieces) {
  for (const TTextPiece& p : pieces)
    if (p.IsArmour && p.Opened.CutShort) return true;
  return false;
}

std::string JoinPieces(std::vector<TTextPiece> pieces, const std::function<std::string(TPayload)>& armourText,
                       const std::function<std::string(std::string_view)>& literalText) {
  std::string out;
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
