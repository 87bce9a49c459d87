// Document checks on hostile targets: a document the file lookup accepts
// (IsSafeDocument) never leaves the web folder, however the file system
// would resolve its "." and ".." segments, and decoding a target gives a
// document in its one normal form.
#include <filesystem>
#include <string>

#include "fuzz_check.h"
#include "http/request_checks.h"
#include "http/request_decoding.h"

namespace {

// The web folder joined with `document`, resolved lexically as the file
// system resolves "." and "..": still inside the folder.
bool StaysInside(const std::string& document) {
  const std::filesystem::path root = "/srv/www";
  const std::string joined =
      (root / std::filesystem::path(document).relative_path()).lexically_normal().string();
  return joined == root.string() || joined.starts_with(root.string() + "/");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumotra;
  const std::string raw(reinterpret_cast<const char*>(data), size);
  for (const std::string& document : {raw, NormalizeDocument(raw)})
    if (IsSafeDocument(document)) FUZZ_CHECK(StaysInside(document));
  if (auto decoded = DecodeTarget(raw)) {
    FUZZ_CHECK(NormalizeDocument(decoded->document) == decoded->document);
    if (IsSafeDocument(decoded->document)) FUZZ_CHECK(StaysInside(decoded->document));
  }
  return 0;
}
