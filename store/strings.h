// A list of strings that can be filled in one update: what the entry
// names are written into (a combo box, a list box, or a plain list).
#pragma once

#include <string>
#include <vector>

namespace tavrin {

class TStrings {
 public:
  virtual ~TStrings() = default;
  virtual void BeginUpdate() {}
  virtual void EndUpdate() {}
  virtual void Clear() = 0;
  virtual void Add(const std::string& s) = 0;
};

class TStringList final : public TStrings {
 public:
  void Clear() override { Items.clear(); }
  void Add(const std::string& s) override { Items.push_back(s); }
  std::vector<std::string> Items;
};

}  // namespace tavrin
