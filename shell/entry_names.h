// Entry names and keys are Shift-JIS bytes in the store, whatever the
// system's code page; the windows show and take them as UTF-8.
#pragma once

#include <string>

namespace tavrin {

// Stored bytes as the windows show them. Bytes that are no Shift-JIS text
// show with replacement characters (shown only, never stored back).
std::string ShownText(const std::string& sjis);

// A typed name or key as the store keeps it, whole: one that Shift-JIS
// cannot hold, or longer than an entry holds, is refused, never cut: a
// shorter name would be another entry's, a shorter key not the one typed.
// Throws std::runtime_error in the user's words. A refused name is shown;
// a key never is: its refusal names the field (as its label reads) and
// the rule.
std::string StoredName(const std::string& utf8);
std::string StoredKey(const std::string& utf8, const std::string& field);

}  // namespace tavrin
