// age armour among lines: each line's prefix set aside, the rest compared.
#include "age/armour_in_text.h"

#include "age/armour.h"

namespace tavrin {
namespace {

// None of these is an armour letter, so stripping a prefix cannot eat into the armour.
bool IsPrefixChar(char c) { return c == '>' || c == ' ' || c == '\t'; }

bool IsArmourLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
}

// Start, End and Next are offsets into the text searched; Prefix and Rest are views of it and need
// it alive.
struct TLine {
  size_t Start = 0, End = 0, Next = 0;  // End: before CR LF or LF
  std::string_view Prefix, Rest;
};

// For "> abc\r\n" at 0, Prefix is "> ", Rest "abc", End 5 and Next 7. Blanks at the line's end
// stay in Rest, so a marker line followed by a space does not match.
TLine LineAt(std::string_view text, size_t start) {
  TLine l;
  l.Start = start;
  const size_t lf = text.find('\n', start);
  l.Next = lf == std::string_view::npos ? text.size() : lf + 1;
  l.End = lf == std::string_view::npos ? text.size() : lf;
  if (l.End > start && text[l.End - 1] == '\r') --l.End;
  size_t p = start;
  while (p < l.End && IsPrefixChar(text[p])) ++p;
  l.Prefix = text.substr(start, p - start);
  l.Rest = text.substr(p, l.End - p);
  return l;
}

}  // namespace

// Rebuilds each block without prefixes and with LF line ends. Line lengths and padding are not
// checked here; TAgeArmour does that.
std::vector<TAgeArmourBlock> FindAgeArmour(std::string_view text) {
  std::vector<TAgeArmourBlock> blocks;
  // Only lines that hold the BEGIN line's text are looked at closely.
  for (size_t at = text.find(kAgeArmourBegin); at != std::string_view::npos;) {
    const size_t lineStart = text.rfind('\n', at) == std::string_view::npos ? 0 : text.rfind('\n', at) + 1;
    const TLine begin = LineAt(text, lineStart);
    if (begin.Rest != kAgeArmourBegin) {
      at = text.find(kAgeArmourBegin, at + 1);
      continue;
    }
    TAgeArmourBlock block;
    block.Begin = begin.Start;
    block.Armour = std::string(kAgeArmourBegin) + '\n';
    size_t next = begin.Next;
    for (;;) {
      // The text ran out before an END line.
      if (next >= text.size()) {
        block.Broken = true;
        block.End = text.size();
        break;
      }
      const TLine l = LineAt(text, next);
      bool letters = !l.Rest.empty();
      for (char c : l.Rest) letters &= IsArmourLetter(c);
      // Tested before the letters, since the dashes of the END line are not armour letters.
      if (l.Prefix == begin.Prefix && l.Rest == kAgeArmourEnd) {
        block.Armour += std::string(kAgeArmourEnd) + '\n';
        block.End = l.End;
        break;
      }
      // Every line must repeat the BEGIN line's prefix exactly; the block ends before the first
      // one that does not fit.
      if (l.Prefix != begin.Prefix || !letters) {
        block.Broken = true;
        block.End = l.Start;
        break;
      }
      block.Armour.append(l.Rest);
      block.Armour += '\n';
      next = l.Next;
    }
    if (block.Broken) block.Armour.clear();
    blocks.push_back(std::move(block));
    // After a broken block the search resumes at the line that broke it, which may itself be a
    // BEGIN line.
    at = text.find(kAgeArmourBegin, blocks.back().Broken ? next : blocks.back().End);
  }
  return blocks;
}

// Does not look for an END line, so FindAgeArmour may still report the block as broken.
bool HasAgeArmourLine(std::string_view text) {
  for (size_t at = text.find(kAgeArmourBegin); at != std::string_view::npos; at = text.find(kAgeArmourBegin, at + 1)) {
    const size_t lineStart = text.rfind('\n', at) == std::string_view::npos ? 0 : text.rfind('\n', at) + 1;
    if (LineAt(text, lineStart).Rest == kAgeArmourBegin) return true;
  }
  return false;
}

}  // namespace tavrin
