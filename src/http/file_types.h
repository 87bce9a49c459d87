// Content types by file extension and the CR LF line form of text files. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace lumotra {

// "text/html" for .html/.htm, "image/jpeg" for .jpg, ...; extensions compared
// without regard to case; "application/octet-stream" when unknown.
std::string_view MimeTypeOf(std::string_view path);

// The text as lines (split at CR, LF or CR LF), each ended by CR LF; a final
// line without a break gets one, and empty text stays empty.
std::string ToCrLfLines(std::string_view text);

}  // namespace lumotra
