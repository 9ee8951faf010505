// What the watch itself put on the clipboard last: a copy whose text is
// that, whoever serves it (a clipboard manager, a synchroniser), is the
// watch's own result again and no new copy.
#pragma once

#include <string_view>

#include "system/secret.h"

namespace tavrin::cli {

class TOwnText {
 public:
  // The text the watch serves now (a result, or the copy an undo put back).
  void Remember(std::string_view text) { FText = TSecretString(text); }
  bool Is(std::string_view text) const { return !FText.empty() && FText.View() == text; }

 private:
  TSecretString FText;
};

}  // namespace tavrin::cli
