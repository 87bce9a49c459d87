// The in-process server for the administration handlers: form requests as
// the administration pages send them, the fixture's error page, and
// statements on the server's database.
#pragma once

#include <string>
#include <string_view>

#include "data/data_support.h"  // W()
#include "server_fixture.h"
#include "text/strings.h"

namespace lumotra::testing {

class AdminTest : public ServerTest {
 protected:
  // `form` to `path` as root: in the query string for GET, as the body for
  // POST; `headers` are extra "Name: value\r\n" lines.
  TParsedResponse Send(std::string_view method, std::string_view path, const FormFields& form,
                       std::string_view headers = "");
  TParsedResponse Post(std::string_view path, const FormFields& form, std::string_view headers = "") {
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
