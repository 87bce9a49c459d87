// Static files and page templates under the web root.
// Threads: request connection threads.
#pragma once

#include "http/http_message.h"
#include "http/page_template.h"

namespace lumotra {

class THttpComponent;
class TPages;
class TVideoPaths;

class TStaticFiles {
 public:
  TStaticFiles(const TPages& pages, const TVideoPaths& video_paths, const THttpComponent& component)
      : pages_(pages), video_paths_(video_paths), component_(component) {}

  // A file under the web root; HTML files are templates with the common
  // placeholders filled; a folder without its "/" is redirected; anything
  // else is a 404.
  void ServeFile(const THttpRequest& req, THttpResponse& res);
  // The values of the common page placeholders for this request.
  TemplateValues TemplateValuesFor(const THttpRequest& req) const;

 private:
  const TPages& pages_;
  const TVideoPaths& video_paths_;
  const THttpComponent& component_;  // the port and the connections open
};

}  // namespace lumotra
