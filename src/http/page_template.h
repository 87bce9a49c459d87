// Fills the common placeholders of a page template. Pure: no I/O of its own;
// everything that costs (database fragments, host facts) comes in as callbacks,
// called only when the page needs them. Any thread.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace lumotra {

struct TemplateValues {
  // From the request, raw (ExpandTemplate encodes them).
  std::string channel_param;  // "channel" parameter, empty when missing
  std::string fps_param;      // "FPS" parameter (any case), empty when missing
  std::string host_header;    // the Host header text
  // From the server.
  int port = 0;
  std::string mjpeg_path;
  std::string jpeg_path;
  // Database fragments, asked for only when the page holds the placeholder.
  std::function<std::string()> channels_table, cams_table, users_table, manufacturers_options,
      channels_listbox;
  // Host facts and live figures, asked for every page.
  std::function<std::string()> os_description, total_memory, free_memory, mac_list;
  std::function<int()> connections_count;
  // nullopt when the version information is not valid (the placeholder then stays).
  std::function<std::optional<std::string>()> product_version;
};

// Text in and out is Windows-1251. Placeholders are replaced in a fixed order,
// in any letter case; the five database fragments only when the page holds
// their name in exact case. Client values and the video prefixes are escaped
// as for XML. Inserted
// text is never searched for placeholders again. An unset callback gives empty
// text; a callback that throws ends the expansion with that exception.
std::string ExpandTemplate(std::string_view page, const TemplateValues& values);

// One placeholder of a page and the text that replaces it (already encoded
// where the page needs it).
struct TPlaceholder {
  std::string_view name;  // in braces, lower case: "{user_id}"
  std::string value;
};

// Replaces, in the given order, every occurrence of each placeholder, letters
// compared without regard to case; text inserted by one replacement is never
// searched for a later one. Windows-1251 in and out.
std::string FillPlaceholders(std::string_view page, std::initializer_list<TPlaceholder> values);

}  // namespace lumotra
