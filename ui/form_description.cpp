/*
 * Turns the text of a form's design into component records and reads typed values back out of
 * them. ParseFormDescription cuts the text into lines and has Words split each one and take off
 * the quotes; the first two words become kind and name, the rest properties. Str, Int and Text
 * then look properties up, with a fallback where one is missing. Bad input throws an EFormError,
 * so a caller gets the whole list or none of it.
 */
#include "form_description.h"

#include <cstdlib>

namespace tavrin::ui {

std::string TComponentDesc::Str(const std::string& key, const std::string& fallback) const {
  auto it = Props.find(key);
  return it == Props.end() ? fallback : it->second;
}

std::string TComponentDesc::Text(const std::string& key, const std::string& language) const {
  const std::string translated = key + "." + language;
  // Has looks for the key itself, so a translation that is present but empty still hides the plain
  // text.
  return Has(translated) ? Str(translated) : Str(key);
}

int TComponentDesc::Int(const std::string& key, int fallback) const {
  auto it = Props.find(key);
  if (it == Props.end() || it->second.empty()) return fallback;
  char* end = nullptr;
  // Base 0 lets the prefix choose: "0x10" gives 16 and "010" gives 8. Trailing characters, as in
  // "12px", throw below.
  const long v = std::strtol(it->second.c_str(), &end, 0);
  if (*end != '\0') throw EFormError("form: not a number: " + Name + "." + key);
  return static_cast<int>(v);
}

namespace {

// Splits a line into words; a quoted word may hold blanks and "" quotes.
std::vector<std::string> Words(const std::string& line, int lineNo) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    std::string word;
    // A quote may open in mid-word: caption="Save ""all""" becomes the one word caption=Save
    // "all".
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
      if (line[i] != '"') {
        word += line[i++];
        continue;
      }
      ++i;  // a quoted part
      for (;;) {
        if (i >= line.size())
          throw EFormError("form: unclosed quote on line " + std::to_string(lineNo));
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            word += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        word += line[i++];
      }
    }
    words.push_back(word);
  }
  return words;
}

}  // namespace

std::vector<TComponentDesc> ParseFormDescription(const std::string& text) {
  std::vector<TComponentDesc> result;
  size_t start = 0;
  int lineNo = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNo;
    const std::vector<std::string> words = Words(line, lineNo);
    if (words.empty() || words[0][0] == '#') continue;
    if (words.size() < 2) throw EFormError("form: no name on line " + std::to_string(lineNo));
    TComponentDesc d;
    d.Kind = words[0];
    d.Name = words[1];
    for (size_t w = 2; w < words.size(); ++w) {
      // The first "=" splits, so a value may hold more of them; a repeated key keeps its last
      // value.
      const size_t eq = words[w].find('=');
      if (eq == std::string::npos || eq == 0)
        throw EFormError("form: expected key=value on line " + std::to_string(lineNo));
      d.Props[words[w].substr(0, eq)] = words[w].substr(eq + 1);
    }
    result.push_back(std::move(d));
  }
  return result;
}

}  // namespace tavrin::ui
