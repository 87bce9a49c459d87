// The web root's pages as handlers use them: a text file read as CR LF
// lines, and the error page filled with a header and a message.
// Threads: any (reads files only; the root never changes after construction).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "http/http_message.h"

namespace lumotra {

// The file's bytes, whole; false when it cannot be read.
bool ReadWholeFile(const std::filesystem::path& path, std::string& out);

class TPages {
 public:
  explicit TPages(std::string root_folder) : root_folder_(std::move(root_folder)) {}

  // The web root, ending in "/".
  const std::string& RootFolder() const { return root_folder_; }
  // The file's text as lines each ended by CR LF; empty when it is missing.
  std::string LoadTextFile(const std::string& path) const;
  // The error page (admin/error.html with {error_header} and {error_text}
  // filled) as the response body; the status stays as it is.
  void SendError(THttpResponse& res, std::string_view header, std::string_view message) const;

 private:
  const std::string root_folder_;
};

}  // namespace lumotra
