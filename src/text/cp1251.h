// Windows-1251 <-> UTF-8 conversion and Windows-1251 case folding.
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace lumotra {

// Every byte maps to one code point (0x98, unassigned, maps to U+0098), so a
// round trip through UTF-8 never loses a byte.
std::string Cp1251ToUtf8(std::string_view cp1251);

// Code points outside Windows-1251 (and malformed UTF-8 bytes) become '?'.
std::string Utf8ToCp1251(std::string_view utf8);

// Case folding over Latin and Cyrillic letters, Ё/ё (A8/B8) included.
char Cp1251Upper(char c);
char Cp1251Lower(char c);
std::string Cp1251UpperCase(std::string_view s);
std::string Cp1251LowerCase(std::string_view s);
bool Cp1251EqualsNoCase(std::string_view a, std::string_view b);

// The first occurrence of `what` in `text` at or after `from`, letters
// compared without regard to case; npos when there is none (or `what` is empty).
size_t Cp1251FindNoCase(std::string_view text, std::string_view what, size_t from = 0);

// Every occurrence of `what` (letters compared without regard to case)
// replaced by `with`, in one pass: the inserted text is never searched again.
std::string ReplaceAllNoCase(std::string_view text, std::string_view what, std::string_view with);

}  // namespace lumotra
