// The vector widths of the byte steps around the cipher (packing's scan,
// the armour's letters), chosen once from the CPU. Each step keeps a
// portable form that its vector forms are held to in the tests.
#pragma once

namespace tavrin {

// Narrowest first. Avx512 needs the byte instructions (BW) and the byte
// permutes (VBMI) beside the foundation.
enum class TTextPath { Portable, Sse2, Avx2, Avx512 };

bool TextPathSupported(TTextPath path);
// The widest path this CPU runs, chosen once.
TTextPath BestTextPath();
const char* TextPathName(TTextPath path);

}  // namespace tavrin
