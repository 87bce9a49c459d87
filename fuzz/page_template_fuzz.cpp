// A page template on hostile pages and request values: the client's values
// arrive escaped as for XML and are never expanded again, whatever the page.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "fuzz_check.h"
#include "http/page_template.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumotra;
  FuzzedDataProvider in(data, size);
  TemplateValues v;
  // Markers that only a failure to escape could put into the page.
  v.channel_param = in.ConsumeRandomLengthString(64) + "<ch\">";
  v.fps_param = in.ConsumeRandomLengthString(64) + "<fps'>";
  v.host_header = in.ConsumeRandomLengthString(64) + "<host&>";
  v.port = in.ConsumeIntegral<int>();
  v.mjpeg_path = in.ConsumeRandomLengthString(32);
  v.jpeg_path = in.ConsumeRandomLengthString(32);
  const std::string fragment = in.ConsumeRandomLengthString(64);
  v.channels_table = v.cams_table = v.users_table = v.manufacturers_options = v.channels_listbox =
      [&] { return fragment; };
  v.os_description = v.total_memory = v.free_memory = v.mac_list = [] { return std::string("{server_port}"); };
  v.connections_count = [] { return 3; };
  v.product_version = [] { return std::optional<std::string>("1.2.3.4"); };
  const std::string page = in.ConsumeRemainingBytesAsString();

  const std::string out = ExpandTemplate(page, v);
  for (const char* raw : {"<ch\">", "<fps'>", "<host&>"})
    if (page.find(raw) == std::string::npos && fragment.find(raw) == std::string::npos &&
        v.mjpeg_path.find(raw) == std::string::npos && v.jpeg_path.find(raw) == std::string::npos)
      FUZZ_CHECK(out.find(raw) == std::string::npos);
  return 0;
}
