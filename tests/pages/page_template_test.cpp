/*
 * Checks ExpandTemplate by comparing its whole output, byte for byte, with the expected page. A
 * Fixture supplies a full set of values, a test overrides the few it is about, and Expand runs the
 * page through them. The fragment callbacks also leave a trace in the fixture, so a test can tell
 * a fragment that was never fetched from one that was fetched and not shown. That trace only
 * grows, which is why the table tests build a new Fixture for each row.
 */
#include "http/page_template.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "text/cp1251.h"

namespace lumotra {
namespace {

// Values as a server would fill them; the fragment callbacks record which
// fragments were asked for, so a test sees which queries a page would cost.
struct Fixture {
  TemplateValues values;
  std::vector<std::string> asked;

  Fixture() {
    values.host_header = "127.0.0.1:8080";
    values.port = 8080;
    values.mjpeg_path = "/mjpeg";
    values.jpeg_path = "/jpeg";
    // The callbacks hold this fixture's address, so a copied or moved Fixture would go on
    // recording into the first one; build it in place. The name is captured by value because the
    // parameter is gone by the time a callback runs.
    auto fragment = [this](std::string name) {
      return [this, name] {
        asked.push_back(name);
        // The angle brackets reach the expected pages unescaped: fragments are markup, unlike the
        // client's values, which are encoded.
        return "<" + name + ">";
      };
    };
    values.channels_table = fragment("channels");
    values.cams_table = fragment("cams");
    values.users_table = fragment("users");
    values.manufacturers_options = fragment("makers");
    values.channels_listbox = fragment("listbox");
    values.os_description = [] { return std::string("Linux"); };
    values.total_memory = [] { return std::string("2 GB"); };
    values.free_memory = [] { return std::string("1 GB"); };
    // The trailing comma and space belong to the value, and the rows below expect them to come
    // through untrimmed.
    values.mac_list = [] { return std::string("00-1A-2B-3C-4D-5E, "); };
    values.connections_count = [] { return 3; };
    values.product_version = [] { return std::optional<std::string>("0.1.0.0"); };
  }

  std::string Expand(std::string_view page) { return ExpandTemplate(page, values); }
};

// Literals here are UTF-8 while pages are Windows-1251, so expected text with Cyrillic letters
// goes through this; plain ASCII is the same in both and needs no conversion.
std::string Cp(std::string_view utf8) { return Utf8ToCp1251(utf8); }

// Rows that give no channel or rate show the defaults, 1 and 7. A given rate is inserted as it
// came, even "abc", and {server_ip} keeps the port of the host header. Unknown or unclosed
// placeholders stay in the page.
TEST(ExpandTemplate, ReplacesEveryPlaceholderInAnyCase) {
  struct Row {
    std::string channel, fps, page, expected;
  } rows[] = {
      {"", "", "{channel} {channel} {CHANNEL}", "1 1 1"},
      {"5", "12", "{channel}/{fps}/{channel_name}", Cp("5/12/Канал 5")},
      {"", "", "{Channel_Name}|{FPS}", Cp("Канал 1|7")},
      {"", "abc", "{fps}", "abc"},
      {"", "", "{server_ip} {server_port}", "127.0.0.1:8080 8080"},
      {"", "", "{mjpeg_path}?channel={channel}&fps={fps} {JPEG_PATH}", "/mjpeg?channel=1&fps=7 /jpeg"},
      {"", "", "[{server_software}][{software_copyright}][{Software_Copyright}]", "[IP Lumotra][][]"},
      {"", "", "{sys_os_version};{sys_memory};{sys_freememory};{mac};{sys_connections_count};{product_version}",
       "Linux;2 GB;1 GB;00-1A-2B-3C-4D-5E, ;3;0.1.0.0"},
      {"", "", "{SYS_MEMORY}{Mac}{Product_Version}", "2 GB00-1A-2B-3C-4D-5E, 0.1.0.0"},
      {"", "", Cp("Камера {unknown} {channel"), Cp("Камера {unknown} {channel")},
      {"", "", "", ""},
  };
  for (const auto& row : rows) {
    Fixture f;
    f.values.channel_param = row.channel;
    f.values.fps_param = row.fps;
    EXPECT_EQ(f.Expand(row.page), row.expected) << row.page;
  }
}

TEST(ExpandTemplate, EncodesClientValuesAndNeverExpandsThemAgain) {
  Fixture f;
  // Holds a fragment's placeholder in its exact case, plus the five characters that get encoded.
  // Braces are not encoded, so the text still looks like a placeholder once inserted, and only the
  // order of the work keeps it from being expanded.
  f.values.channel_param = "{users_list_table}<\"&'>";
  f.values.fps_param = "{sys_memory}";
  f.values.host_header = "h\"><script>:81";
  EXPECT_EQ(f.Expand("{channel}|{fps}|{server_ip}"),
            "{users_list_table}&lt;&quot;&amp;&apos;&gt;|{sys_memory}|h&quot;&gt;&lt;script&gt;:81");
  EXPECT_TRUE(f.asked.empty());  // the users table was never asked for
  // The prefixes come from the settings form: escaped the same way.
  f.values.mjpeg_path = "/m\"><script>";
  f.values.jpeg_path = "/j'&";
  EXPECT_EQ(f.Expand("{mjpeg_path}|{jpeg_path}"), "/m&quot;&gt;&lt;script&gt;|/j&apos;&amp;");
  // The default channel name is built from the client's channel value, so it needs the same
  // encoding.
  EXPECT_EQ(f.Expand("{channel_name}"), Cp("Канал ") + "{users_list_table}&lt;&quot;&amp;&apos;&gt;");
}

TEST(ExpandTemplate, InsertedTextIsNotSearchedByLaterRows) {
  Fixture f;
  f.values.os_description = [] { return std::string("{mac} {product_version} {channel}"); };
  f.values.channels_table = [] { return std::string("{users_list_table}{sys_memory}"); };
  EXPECT_EQ(f.Expand("{sys_os_version}"), "{mac} {product_version} {channel}");
  EXPECT_EQ(f.Expand("{channels_list_table}"), "{users_list_table}{sys_memory}");
  // Both overriding callbacks record nothing, so an entry here could only come from the users
  // table named inside the inserted text.
  EXPECT_TRUE(f.asked.empty());
}

// The exact lower-case spelling is what triggers the fetch. "{Users_List_Table}" alone stays as it
// is, but next to "{users_list_table}" both become "<users>" from a single call.
TEST(ExpandTemplate, DatabaseFragmentsOnlyWhenPresentInExactCase) {
  struct Row {
    std::string page, expected;
    std::vector<std::string> asked;
  } rows[] = {
      {"{users_list_table}", "<users>", {"users"}},
      {"{USERS_LIST_TABLE}", "{USERS_LIST_TABLE}", {}},
      // Present in exact case: then every spelling is replaced.
      {"{users_list_table}{Users_List_Table}", "<users><users>", {"users"}},
      {"{channels_list_table}{cams_list_table}{manufacturers_list}{channels_listbox}",
       "<channels><cams><makers><listbox>", {"channels", "cams", "makers", "listbox"}},
      {"{Cams_List_Table}{Manufacturers_List}{CHANNELS_LISTBOX}{Channels_List_Table}",
       "{Cams_List_Table}{Manufacturers_List}{CHANNELS_LISTBOX}{Channels_List_Table}", {}},
      {"no fragments", "no fragments", {}},
  };
  for (const auto& row : rows) {
    Fixture f;
    EXPECT_EQ(f.Expand(row.page), row.expected) << row.page;
    // Compares number and order as well, so fetching a fragment once per spelling would fail.
    EXPECT_EQ(f.asked, row.asked) << row.page;
  }
}

TEST(ExpandTemplate, RemovedPlaceholderJoinsTheTextAround) {
  // Cutting a placeholder out leaves template text, still searched by later rows.
  Fixture f;
  EXPECT_EQ(f.Expand("{sys_{software_copyright}memory}"), "2 GB");
}

TEST(ExpandTemplate, InvalidVersionKeepsThePlaceholderAndUnsetCallbacksGiveEmptyText) {
  Fixture f;
  // A callback that returns no version keeps the placeholder, while a callback that was never set,
  // as in `bare` below, gives empty text.
  f.values.product_version = [] { return std::optional<std::string>(); };
  EXPECT_EQ(f.Expand("v{product_version}"), "v{product_version}");

  // Calling an empty std::function throws, so the expansion has to test each callback before using
  // it.
  TemplateValues bare;
  EXPECT_EQ(ExpandTemplate("[{sys_os_version}{sys_memory}{sys_freememory}{mac}{sys_connections_count}"
                           "{product_version}{users_list_table}]",
                           bare),
            "[]");
}

TEST(ExpandTemplate, HostFactsAreComputedForEveryPageAndErrorsPassOn) {
  Fixture f;
  int calls = 0;
  f.values.mac_list = [&calls] {
    ++calls;
    return std::string();
  };
  // The page has no placeholder at all, yet the callback runs once; database fragments, in
  // contrast, are fetched only on demand.
  f.Expand("plain page");
  EXPECT_EQ(calls, 1);
  f.values.os_description = []() -> std::string { throw std::runtime_error("no os"); };
  EXPECT_THROW(f.Expand("plain page"), std::runtime_error);
}

TEST(ExpandTemplate, KeepsWindows1251BytesAndLineEnds) {
  Fixture f;
  // The 0xff is added after the conversion because it is not valid UTF-8. It is a letter in
  // Windows-1251 and negative where char is signed, so it also exercises the case-insensitive
  // search.
  const std::string page = Cp("Ёлка\r\n{CHANNEL_name}\r\nЯ") + "\xff";
  EXPECT_EQ(f.Expand(page), Cp("Ёлка\r\nКанал 1\r\nЯ") + "\xff");
}

}  // namespace
}  // namespace lumotra
