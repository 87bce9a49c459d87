// Fills the placeholders of page templates: the common ones of every page,
// and (through TPage) those an edit page fills itself. Pure: no I/O of its
// own; everything that costs (database fragments, host facts) comes in as
// callbacks, called only when the page needs them. Any thread.
#pragma once

#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>

namespace lumotra {

// A page template being filled, as a run of pieces: text that came from the
// template file (still searched for placeholders) and text that a
// replacement inserted (never searched again), so a placeholder name that
// arrives in a parameter or a database value is sent literally.
class TPage {
 public:
  explicit TPage(std::string_view text);

  // Whether the template text holds `name` with exactly this case.
  bool ContainsExact(std::string_view name) const;
  // Replaces every occurrence of `name` (lower case) in the template text,
  // letters compared without regard to case.
  void Replace(std::string_view name, const std::string& value);
  std::string Text() const;

 private:
  struct Piece {
    std::string text;
    bool inserted;
  };
  // A placeholder replaced by nothing leaves no inserted text behind: the
  // template text on both sides joins up again, as if the name were cut out.
  void MergeAroundEmptyInserts();

  std::list<Piece> pieces_;
};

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
// as for XML. Inserted text is never searched for placeholders again. An
// unset callback gives empty text; a callback that throws ends the expansion
// with that exception.
std::string ExpandTemplate(std::string_view page, const TemplateValues& values);

}  // namespace lumotra
