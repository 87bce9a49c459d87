// Static files and page templates under the web root, and the error page.
#include "http/static_files.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "http/file_types.h"
#include "http/http_component.h"
#include "http/page_template.h"
#include "http/pages.h"
#include "http/request_checks.h"
#include "http/store_documents.h"
#include "http/video_paths.h"
#include "sysinfo/host_facts.h"
#include "sysinfo/os_description.h"
#include "text/cp1251.h"

namespace lumotra {

namespace fs = std::filesystem;

namespace {

// Shared by each refusal in ServeFile, so an unsafe name, a missing file, one outside the root and
// an unreadable one all get the same answer.
void NotFound(THttpResponse& res) {
  res.SetStatus(404, "Not found");
  res.SetDefaultBody();
}

// `path` lies inside `root` once symbolic links and "." are resolved.
bool InsideRoot(const fs::path& path, const std::string& root) {
  // With an error code the lookups don't throw; a path that cannot be resolved counts as outside.
  std::error_code ec;
  fs::path real = fs::weakly_canonical(path, ec);
  if (ec) return false;
  fs::path real_root = fs::weakly_canonical(root, ec);
  if (ec) return false;
  // Compares whole path components, not characters, so with root "/srv/www" the path "/srv/www2/a"
  // stops at "www" and is refused. A root ending in "/" may have an empty last component, which
  // matches no file name; the second test accepts that one leftover.
  auto [r, p] = std::mismatch(real_root.begin(), real_root.end(), real.begin(), real.end());
  return r == real_root.end() || (std::next(r) == real_root.end() && r->empty());
}

}  // namespace

// Copies the request's values at once but wraps the store and host lookups in callables, so no
// query runs here. The connection counter captures this object, so the result must not outlive it.
TemplateValues TStaticFiles::TemplateValuesFor(const THttpRequest& req) const {
  TemplateValues v;
  v.channel_param = req.Param("channel");
  v.fps_param = req.Param("FPS");
  v.host_header = req.host;
  v.port = component_.Port();
  v.mjpeg_path = video_paths_.MJPEG();
  v.jpeg_path = video_paths_.JPEG();
  v.channels_table = [] { return GetChannelsTable(); };
  v.cams_table = [] { return GetCamsTable(); };
  v.users_table = [] { return GetUsersTable(); };
  v.manufacturers_options = [] { return GetManufacturersOptions(); };
  v.channels_listbox = [] { return GetChannelsOptions(1); };
  v.os_description = [] { return OSDescriptionText(); };
  v.total_memory = [] { return TotalMemoryText(); };
  v.free_memory = [] { return FreeMemoryText(); };
  v.mac_list = [] { return MacAddressList(); };
  v.connections_count = [this] { return component_.ConnectionCount(); };
  // Gives nullopt when the version information is absent or invalid, before any number is read.
  v.product_version = []() -> std::optional<std::string> {
    std::unique_ptr<TVersionInfo> info = OpenOwnVersionInfo();
    if (!info || !info->Valid()) return std::nullopt;
    TVersionNumbers numbers;
    info->ReadVersionNumbers(numbers);
    return ProductVersionText(numbers);
  };
  return v;
}

void TStaticFiles::ServeFile(const THttpRequest& req, THttpResponse& res) {
  const std::string& doc = req.document;
  if (!IsSafeDocument(doc)) return NotFound(res);
  // The document's leading "/" adds no level below the web root.
  std::string path = pages_.RootFolder() + doc.substr(doc.starts_with('/') ? 1 : 0);
  std::error_code ec;
  // With root "/srv/www/", "/" becomes "/srv/www/index.html", while a folder asked for as "/admin"
  // is sent to "/admin/" so that the page's relative links resolve inside it.
  if (path.ends_with('/')) {
    path += "index.html";
  } else if (fs::is_directory(path, ec)) {
    res.Redirect(EncodePathForLocation(doc) + "/");
    return;
  }
  // Checked on the final path, after index.html is added, since that file may itself be missing or
  // a link leading out of the root.
  if (!fs::is_regular_file(path, ec) || !InsideRoot(path, pages_.RootFolder()))
    return NotFound(res);
  std::string data;
  if (!ReadWholeFile(path, data)) return NotFound(res);
  const std::string_view mime = MimeTypeOf(path);
  res.content_type = std::string(mime);
  // Line ends are converted again after expansion because the inserted values can bring bare line
  // feeds.
  if (mime == "text/html")
    data = ToCrLfLines(ExpandTemplate(ToCrLfLines(data), TemplateValuesFor(req)));
  // Taken after expansion, which changes the size, and before the move empties the string.
  res.content_length = static_cast<int64_t>(data.size());
  res.SetBody(std::move(data));
}

}  // namespace lumotra
