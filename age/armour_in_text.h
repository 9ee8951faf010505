// age armour where mail and chat put it: quoted or indented, among other
// lines of a text, found so that it can be opened in place. Portable.
//
// A block runs from a line that reads "-----BEGIN AGE ENCRYPTED FILE-----"
// after its prefix (any mix of '>', spaces and tabs) to the next line that
// reads the END line after the same prefix; every line between carries
// that prefix and then armour letters alone. Lines may end in LF or CR LF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

struct TAgeArmourBlock {
  size_t Begin = 0;  // the BEGIN line's start, its prefix included
  size_t End = 0;    // the END line's end, before its line break
  // The block without its prefix, each line ended by LF: strict armour when
  // the letters are (TAgeArmour tells).
  std::string Armour;
  // A BEGIN line without an END line after it, or a line between that is
  // not the prefix and letters: Armour is empty, End the text's end or the
  // bad line's start.
  bool Broken = false;
};

// The blocks in text, in order.
std::vector<TAgeArmourBlock> FindAgeArmour(std::string_view text);

// Whether text has a BEGIN line of age armour anywhere (quoted or not).
bool HasAgeArmourLine(std::string_view text);

}  // namespace tavrin
