// Whether a video prefix from the settings form can work: the dispatcher
// matches the lower-cased document against it, the JPEG prefix before the
// MJPEG one and both before the other routes, so a prefix that overlaps a
// route or a page takes that route's requests. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/strings.h"

namespace lumotra {

struct TPrefixProblem {
  Text text;
  std::string route;  // the route or page it overlaps, when that is the problem
};

// `taken`: the routes and top-level pages the prefix must keep clear of
// ("/admin/", "/ptz.cgi", "/index.html", "/images/", ...). Nullopt when
// `prefix` may be stored.
std::optional<TPrefixProblem> VideoPrefixProblem(std::string_view prefix,
                                                 const std::vector<std::string>& taken);

// Whether the two video prefixes overlap (equal, or one begins the other):
// then the JPEG one would take the MJPEG requests or the other way round.
bool VideoPrefixesOverlap(std::string_view jpeg, std::string_view mjpeg);

}  // namespace lumotra
