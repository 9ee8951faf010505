// The design of a window, as kept in the executable's form resources: one
// line a component, "kind name key=value ...", values quoted when they hold
// blanks ("..." with "" for a quote). Lines starting with # are comments.
// Portable, so that it is tested natively.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrin::ui {

struct TComponentDesc {
  std::string Kind;
  std::string Name;
  std::map<std::string, std::string> Props;

  bool Has(const std::string& key) const { return Props.count(key) != 0; }
  std::string Str(const std::string& key, const std::string& fallback = "") const;
  int Int(const std::string& key, int fallback = 0) const;
  // A text of the design in a language: "key.en" for English where the
  // design has it, else the design's own (Japanese).
  std::string Text(const std::string& key, const std::string& language) const;
};

class EFormError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Components in the order of the text, which is also their focus order.
std::vector<TComponentDesc> ParseFormDescription(const std::string& text);

}  // namespace tavrin::ui
