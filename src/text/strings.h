// The one table of the program's Russian texts (kept in strings.def as UTF-8),
// handed out in Windows-1251, converted once. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace lumotra {

enum class Text {
#define LUMOTRA_TEXT(id, utf8) id,
#include "text/strings.def"
#undef LUMOTRA_TEXT
};

// The text in Windows-1251, as it goes on the wire and into pages.
const std::string& Ru(Text id);
// The text as written in the table (UTF-8), for the console and the service manager.
std::string_view RuUtf8(Text id);

}  // namespace lumotra
