// The in-process server for the administration handlers: form requests as
// the administration pages send them, the fixture's error page, and
// statements on the server's database.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/data_support.h"  // W()
#include "server_fixture.h"
#include "text/strings.h"

namespace lumotra::testing {

// name=value pairs in order, as a form sends them.
using FormFields = std::vector<std::pair<std::string, std::string>>;
// application/x-www-form-urlencoded: every byte of names and values but
// letters, digits and "-._~" percent-escaped.
std::string FormEncode(const FormFields& fields);

// A request as a browser on the server's own pages sends it: Host
// "127.0.0.1:<port>", Basic credentials of `user`, `fields` in the query
// string (GET) or as a form body (POST), and `headers` ("Name: value\r\n"
// lines) added as they are.
std::string FormRequest(int port, std::string_view method, std::string_view path, const FormFields& fields,
                        std::string_view user, std::string_view password, std::string_view headers = "");

class AdminTest : public ServerTest {
 protected:
  // `form` to `path` as root: in the query string for GET, as the body for
  // POST; `headers` are extra "Name: value\r\n" lines.
  HttpResponse Send(std::string_view method, std::string_view path, const FormFields& form,
                       std::string_view headers = "");
  HttpResponse Post(std::string_view path, const FormFields& form, std::string_view headers = "") {
    return Send("POST", path, form, headers);
  }
  // The fixture's error page for a message, byte for byte.
  static std::string ErrorPage(Text message);
  static std::string ErrorPage(std::string_view utf8_message);
  // One statement, and one value of a query, on the server's database.
  static void Exec(const std::string& statement);
  static std::string Scalar(const std::string& query);
  static int Count(std::string_view table);
};

}  // namespace lumotra::testing
