// Room for a large text made ahead of its writing. Portable.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "system/platform.h"

namespace tavrin {

// Makes the pages of a large text's reserved room a little ahead of the
// writing, in whole large pages: faster than a fault for each page, and the
// text's memory still grows only as it is written.
class TFillAhead {
 public:
  static constexpr size_t kStep = 2 << 20;

  // text (a string) has just reserved room bytes.
  template <class String>
  TFillAhead(const String& text, size_t room) : FBase(room >= kStep ? text.data() : nullptr), FRoom(room) {}
  template <class String>
  void Ahead(const String& text) {
    // A text that outgrew its room has moved: the system's own way then.
    if (FBase == nullptr || text.data() != FBase) {
      FBase = nullptr;
      return;
    }
    // Through the large page that holds the next piece's bytes.
    constexpr size_t kNear = 64 << 10;
    if (FDone >= std::min(FRoom, text.size() + kNear)) return;
    const auto base = reinterpret_cast<uintptr_t>(FBase);
    const uintptr_t to = (base + text.size() + kNear + kStep - 1) / kStep * kStep;
    const size_t end = std::min<size_t>(FRoom, static_cast<size_t>(to - base));
    PrepareToFill(const_cast<char*>(FBase) + FDone, end - FDone);
    FDone = end;
  }

 private:
  const char* FBase;
  size_t FRoom;
  size_t FDone = 0;  // bytes of the room already made
};

}  // namespace tavrin
