// The URL table: which handler serves a document, tested in order by prefix
// on the lower-cased document. Adding a route is one row in url_table.cpp
// plus one method in the handler group of its area.
// Pure; any thread.
#pragma once

#include <string_view>
#include <variant>
#include <vector>

namespace lumotra {

struct THttpRequest;
class THttpResponse;
class TVideoHandlers;
class TControlHandlers;
class TCameraAdmin;
class TUserAdmin;
class TChannelAdmin;
class TMetricsHandler;
class TViewerDocuments;
class TStaticFiles;

// A request handler: a method of one handler group, run on the request's
// connection thread once the access rule has let the request through. It
// fills in the response or raises an error (the dispatcher logs it and sends
// what was set).
template <class Group>
using THandlerOf = void (Group::*)(const THttpRequest&, THttpResponse&);
using THandler =
    std::variant<THandlerOf<TVideoHandlers>, THandlerOf<TControlHandlers>, THandlerOf<TCameraAdmin>,
                 THandlerOf<TUserAdmin>, THandlerOf<TChannelAdmin>, THandlerOf<TMetricsHandler>,
                 THandlerOf<TViewerDocuments>, THandlerOf<TStaticFiles>>;

// `lower_document` is the lower-cased document; the two video prefixes are
// compared as stored (one holding a capital letter never matches), and an
// empty prefix matches nothing. No row matched: the file handler.
THandler RouteFor(std::string_view lower_document, std::string_view jpeg_path,
                  std::string_view mjpeg_path);

// The prefixes of the fixed rows, in table order: "/admin/restart.cgi" and
// every row after the two video prefixes.
std::vector<std::string_view> FixedRoutePrefixes();

// Documents under "/admin/", and those the metrics row serves (prefix
// "/metrics"), need an administrator.
bool IsAdminDocument(std::string_view lower_document);

}  // namespace lumotra
