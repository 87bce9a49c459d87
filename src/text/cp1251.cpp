/*
 * Converts text between Windows-1251 and UTF-8, and folds, compares, searches and replaces
 * Windows-1251 text without regard to case. Both conversions rest on one mapping from byte to code
 * point; the reverse map is built from it on first use, so the two directions cannot drift apart.
 * Case work goes through two 256-entry tables filled during static initialisation. Comparison and
 * search are built on the per-character lookups, and replacement is built on search.
 */
#include "text/cp1251.h"

#include <array>
#include <cstdint>
#include <unordered_map>

namespace lumotra {
namespace {

// Code points of bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F.
constexpr std::array<char16_t, 64> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

char32_t CodePoint(unsigned char b) {
  // ASCII and the main Cyrillic block are computed, so the array covers just the irregular middle:
  // 0xE0 gives 0x0410 + 0x20 = U+0430.
  if (b < 0x80) return b;
  if (b >= 0xC0) return 0x0410 + (b - 0xC0);
  return kHigh[b - 0x80];
}

// Holds the high bytes alone, as the caller copies ASCII itself. The map is allocated once and not
// freed, so it stays usable while other static objects are being destroyed.
const std::unordered_map<char32_t, char>& ReverseTable() {
  static const auto* table = [] {
    auto* t = new std::unordered_map<char32_t, char>;
    for (int b = 0x80; b < 0x100; ++b) (*t)[CodePoint(static_cast<unsigned char>(b))] = static_cast<char>(b);
    return t;
  }();
  return *table;
}

// Three bytes are the longest form needed, because CodePoint yields nothing above U+FFFF. U+0410
// becomes D0 90, and U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Upper-case partner of each byte 0x80..0xFF (0 = none).
constexpr unsigned char UpperHigh(unsigned char b) {
  if (b >= 0xE0) return b - 0x20;
  switch (b) {
    case 0x90: return 0x80;  case 0x83: return 0x81;  case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;  case 0x9D: return 0x8D;  case 0x9E: return 0x8E;
    case 0x9F: return 0x8F;  case 0xA2: return 0xA1;  case 0xBC: return 0xA3;
    case 0xB4: return 0xA5;  case 0xB8: return 0xA8;  case 0xBA: return 0xAA;
    case 0xBF: return 0xAF;  case 0xB3: return 0xB2;  case 0xBE: return 0xBD;
    default: return 0;
  }
}

struct CaseTables {
  std::array<char, 256> upper{}, lower{};
  CaseTables() {
    // Both tables start as the identity, so digits, punctuation and bytes without a partner fold
    // to themselves.
    for (int i = 0; i < 256; ++i) upper[i] = lower[i] = static_cast<char>(i);
    for (int c = 'a'; c <= 'z'; ++c) {
      upper[c] = static_cast<char>(c - 32);
      lower[c - 32] = static_cast<char>(c);
    }
    for (int b = 0x80; b < 0x100; ++b) {
      // One pair fills both directions: 0xB8 sets upper[0xB8] to 0xA8 and lower[0xA8] to 0xB8. A
      // zero partner leaves the identity entry alone.
      if (unsigned char u = UpperHigh(static_cast<unsigned char>(b))) {
        upper[b] = static_cast<char>(u);
        lower[u] = static_cast<char>(b);
      }
    }
  }
};
const CaseTables kCase;

}  // namespace

std::string Cp1251ToUtf8(std::string_view in) {
  std::string out;
  // Two bytes per character fit Cyrillic text; signs that need three bytes merely make the string
  // grow.
  out.reserve(in.size() * 2);
  for (char c : in) AppendUtf8(out, CodePoint(static_cast<unsigned char>(c)));
  return out;
}

std::string Utf8ToCp1251(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  const auto& rev = ReverseTable();
  for (size_t i = 0; i < in.size();) {
    unsigned char b = in[i];
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // The lead byte gives the sequence length. Zero marks a stray continuation byte or a lead of
    // 0xF8 and above.
    int len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    char32_t cp = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    // A sequence cut off by the end of the input is malformed, and this check also keeps the loop
    // below from reading past the end.
    bool ok = len != 0 && i + len <= in.size();
    for (int k = 1; ok && k < len; ++k) {
      unsigned char cb = in[i + k];
      if ((cb & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cb & 0x3F);
    }
    if (!ok) {
      out += '?';
      // Skip one byte, not the expected length, so that a valid character right after the damage
      // survives: D0 41 gives "?A".
      ++i;
      continue;
    }
    auto it = rev.find(cp);
    // A well-formed character without a Windows-1251 byte costs a single '?', however many bytes
    // it took.
    out += it == rev.end() ? '?' : it->second;
    i += len;
  }
  return out;
}

// The cast matters where char is signed: a Cyrillic letter would otherwise give a negative index.
char Cp1251Upper(char c) { return kCase.upper[static_cast<unsigned char>(c)]; }
char Cp1251Lower(char c) { return kCase.lower[static_cast<unsigned char>(c)]; }

std::string Cp1251UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Cp1251Upper(c);
  return out;
}

std::string Cp1251LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Cp1251Lower(c);
  return out;
}

bool Cp1251EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Cp1251Upper(a[i]) != Cp1251Upper(b[i])) return false;
  return true;
}

size_t Cp1251FindNoCase(std::string_view text, std::string_view what, size_t from) {
  // Refusing an empty pattern also lets ReplaceAllNoCase finish, since a hit of length zero would
  // not move its position forward.
  if (what.empty()) return std::string_view::npos;
  // Adding on the left avoids an unsigned subtraction that would wrap when `what` is longer than
  // `text`.
  for (size_t i = from; i + what.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < what.size() && Cp1251Lower(text[i + k]) == Cp1251Lower(what[k])) ++k;
    if (k == what.size()) return i;
  }
  return std::string_view::npos;
}

std::string ReplaceAllNoCase(std::string_view text, std::string_view what, std::string_view with) {
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = Cp1251FindNoCase(text, what, pos)) != std::string_view::npos; pos = hit + what.size())
    out.append(text.substr(pos, hit - pos)).append(with);
  return out.append(text.substr(pos));
}

}  // namespace lumotra
