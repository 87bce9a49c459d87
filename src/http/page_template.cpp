/*
 * Fills a page template by cutting it into a list of pieces, each marked as template text or as an
 * inserted value. Replace searches the template pieces alone, so a placeholder name inside a
 * client's value stays plain text and is not expanded. ExpandTemplate makes the replacements one
 * after another, and Text joins the pieces at the end.
 */
#include "http/page_template.h"

#include <list>
#include <string>

#include "http/markup.h"
#include "http/server_identity.h"
#include "text/cp1251.h"
#include "text/strings.h"

namespace lumotra {

TPage::TPage(std::string_view text) { pieces_.push_back({std::string(text), false}); }

// Case matters here but not in Replace: a page holding a name in capitals alone does not pass this
// test.
bool TPage::ContainsExact(std::string_view name) const {
  for (const auto& p : pieces_)
    if (!p.inserted && p.text.find(name) != std::string::npos) return true;
  return false;
}

// Splits each template piece around every occurrence; inserted pieces are
// left alone.
void TPage::Replace(std::string_view name, const std::string& value) {
  for (auto it = pieces_.begin(); it != pieces_.end(); ++it) {
    if (it->inserted) continue;
    size_t at = Cp1251FindNoCase(it->text, name, 0);
    if (at == std::string::npos) continue;
    // The whole text moves to `rest` first, because the piece itself shrinks to what stands before
    // the name. For "a{fps}b" and the value 7 the list becomes "a", 7 as inserted, "b".
    std::string rest = std::move(it->text);
    it->text = rest.substr(0, at);
    size_t from = at + name.size();
    for (;;) {
      it = pieces_.insert(std::next(it), {value, true});
      size_t next = Cp1251FindNoCase(rest, name, from);
      // The text up to the next name, or to the end, becomes a template piece of its own, possibly
      // empty. The iterator ends on the last one, which holds no further match, so the outer loop
      // goes on behind it.
      it = pieces_.insert(std::next(it), {rest.substr(from, next == std::string::npos ? std::string::npos : next - from), false});
      if (next == std::string::npos) break;
      from = next + name.size();
    }
  }
  MergeAroundEmptyInserts();
}

std::string TPage::Text() const {
  std::string out;
  size_t size = 0;
  for (const auto& p : pieces_) size += p.text.size();
  out.reserve(size);
  for (const auto& p : pieces_) out += p.text;
  return out;
}

// Drops empty values and joins the template pieces they separated, so that later searches see the
// text whole. A name can form this way: "{m{software_copyright}ac}" becomes "{mac}", which a later
// Replace finds.
void TPage::MergeAroundEmptyInserts() {
  for (auto it = pieces_.begin(); it != pieces_.end();) {
    if (it->inserted && it->text.empty()) {
      it = pieces_.erase(it);
      continue;
    }
    if (!it->inserted && it != pieces_.begin() && !std::prev(it)->inserted) {
      std::prev(it)->text += it->text;
      it = pieces_.erase(it);
      continue;
    }
    ++it;
  }
}

namespace {

// Calling an empty std::function would throw; here it yields empty text, and the placeholder
// disappears.
std::string Call(const std::function<std::string()>& f) { return f ? f() : std::string(); }

}  // namespace

std::string ExpandTemplate(std::string_view page_text, const TemplateValues& v) {
  // The default is chosen before escaping, so a missing parameter shows as 7 frames and, below,
  // channel 1.
  const std::string fps = XMLEncode(v.fps_param.empty() ? "7" : v.fps_param);
  const std::string channel = XMLEncode(v.channel_param.empty() ? "1" : v.channel_param);

  TPage page(page_text);
  page.Replace("{channel}", channel);
  page.Replace("{fps}", fps);
  // `channel` is already escaped; encoding it again would show the entities as text.
  page.Replace("{channel_name}", Ru(Text::ChannelNamePrefix) + channel);
  page.Replace("{server_ip}", XMLEncode(v.host_header));
  page.Replace("{server_port}", std::to_string(v.port));
  // The prefixes are whatever the settings form was sent: escaped like the
  // client's values, so that one holding markup never runs as markup.
  page.Replace("{mjpeg_path}", XMLEncode(v.mjpeg_path));
  page.Replace("{jpeg_path}", XMLEncode(v.jpeg_path));
  page.Replace("{server_software}", std::string(kServerSoftware));
  page.Replace("{software_copyright}", "");

  // Each of these costs a database query: only for pages that hold the name
  // written exactly so.
  const struct {
    std::string_view name;
    // Refers to the function in `v` without copying it; `v` outlives this table.
    const std::function<std::string()>& value;
  } fragments[] = {
      {"{channels_list_table}", v.channels_table},
      {"{cams_list_table}", v.cams_table},
      {"{users_list_table}", v.users_table},
      {"{manufacturers_list}", v.manufacturers_options},
      {"{channels_listbox}", v.channels_listbox},
  };
  // The test comes before the call, so a fragment absent from the page costs nothing.
  for (const auto& f : fragments)
    if (page.ContainsExact(f.name)) page.Replace(f.name, Call(f.value));

  page.Replace("{sys_os_version}", Call(v.os_description));
  page.Replace("{sys_memory}", Call(v.total_memory));
  page.Replace("{sys_freememory}", Call(v.free_memory));
  page.Replace("{mac}", Call(v.mac_list));
  page.Replace("{sys_connections_count}",
               v.connections_count ? std::to_string(v.connections_count()) : std::string());
  // Three outcomes: a version replaces the placeholder, a function that returns nothing leaves it
  // standing in the page, and no function at all removes it.
  if (v.product_version) {
    if (std::optional<std::string> version = v.product_version()) page.Replace("{product_version}", *version);
  } else {
    page.Replace("{product_version}", "");
  }
  return page.Text();
}

}  // namespace lumotra
