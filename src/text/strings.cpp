/*
 * Expands strings.def into a UTF-8 array and converts the whole of it to Windows-1251 on the first
 * request for such a text. The enum comes from the same list, so an enumerator's value is its
 * array index.
 */
#include "text/strings.h"

#include <array>

#include "text/cp1251.h"

namespace lumotra {
namespace {

constexpr std::string_view kUtf8[] = {
#define LUMOTRA_TEXT(id, utf8) utf8,
#include "text/strings.def"
#undef LUMOTRA_TEXT
};
constexpr size_t kCount = std::size(kUtf8);

const std::array<std::string, kCount>& Converted() {
  static const std::array<std::string, kCount> table = [] {
    std::array<std::string, kCount> t;
    for (size_t i = 0; i < kCount; ++i) t[i] = Utf8ToCp1251(kUtf8[i]);
    return t;
  }();
  return table;
}

}  // namespace

const std::string& Ru(Text id) { return Converted()[static_cast<size_t>(id)]; }
std::string_view RuUtf8(Text id) { return kUtf8[static_cast<size_t>(id)]; }

}  // namespace lumotra
