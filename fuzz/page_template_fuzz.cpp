// A page template on hostile pages and request values: the client's values
// arrive escaped as for XML, whatever the page.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "fuzz_check.h"
#include "http/page_template.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumotra;
  FuzzedDataProvider in(data, size);
  TemplateValues v;
  // Each character XML escaping must change, flanked by DEL bytes: only a
  // client value left unescaped can put such a pair into a page that holds no
  // DEL byte of its own.
  const std::string marker = "<\x7f'\x7f&\x7f\"\x7f>";
  auto value = [&] {
    std::string text = in.ConsumeRandomLengthString(64);
    std::erase(text, '\x7f');
    return text + marker;
  };
  v.channel_param = value();
  v.fps_param = value();
  v.host_header = value();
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
  const std::string others = page + fragment + v.mjpeg_path + v.jpeg_path;
  if (others.find('\x7f') == std::string::npos)
    for (const char* raw : {"<\x7f", "\x7f'", "\x7f&\x7f", "\x7f\"", "\x7f>"})
      FUZZ_CHECK(out.find(raw) == std::string::npos);
  return 0;
}
