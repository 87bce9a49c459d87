// The in-process server with the administration templates in its web root,
// and the calls an administration page makes: form fields in, the parsed
// answer out; direct reads and writes of the database file beside it.
#pragma once

#include <string>
#include <string_view>

#include "data/data_support.h"
#include "server_fixture.h"
#include "text/strings.h"

namespace lumotra::testing {

class AdminTest : public ServerTest {
 protected:
  void SetUp() override;

  // Sends `fields` to `path` as root (query string for GET, form body for POST).
  TParsedResponse Call(std::string_view path, const FormFields& fields, std::string_view method = "GET",
                       const std::vector<std::string>& headers = {});
  // The fixture's error page for `message`, byte for byte.
  static std::string ErrorPage(Text message);
  // SQL on the server's database file (UTF-8).
  void Exec(std::string_view sql);
  std::string Scalar(std::string_view sql) const;
  int Count(std::string_view table) const;

  std::string db_file_;
};

}  // namespace lumotra::testing
