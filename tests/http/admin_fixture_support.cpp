/*
 * Sends form requests with root's credentials and reaches into the server's database through a new
 * session per statement, so tests see stored rows and not what the server keeps in memory.
 */
#include "admin_fixture.h"

#include <soci/soci.h>

#include "data/session.h"
#include "text/cp1251.h"

namespace lumotra::testing {

TParsedResponse AdminTest::Send(std::string_view method, std::string_view path, const FormFields& form,
                                std::string_view headers) {
  // The exchange waits for an answer that this thread has to serve, so it runs on another one with
  // its own copies.
  const int port = Port();
  const std::string request = FormRequest(port, method, path, form, "root", kRootPassword, headers);
  return ParseResponse(OffThread([port, request] { return Exchange(port, request); }));
}

std::string AdminTest::ErrorPage(Text message) { return ErrorPage(RuUtf8(message)); }

std::string AdminTest::ErrorPage(std::string_view utf8_message) {
  // ServerTest's admin/error.html, as LoadTextFile hands it out (CR LF lines).
  return "<h1>" + Ru(Text::ErrorHeader) + "</h1>\r\n<p>" + Utf8ToCp1251(utf8_message) + "</p>\r\n";
}

void AdminTest::Exec(const std::string& statement) {
  soci::session sql;
  OpenSession(sql);
  sql << statement;
}

std::string AdminTest::Scalar(const std::string& query) {
  soci::session sql;
  OpenSession(sql);
  std::string value;
  soci::indicator ind = soci::i_ok;
  sql << query, soci::into(value, ind);
  // A NULL, such as group_concat over no rows, becomes an empty string; without the indicator SOCI
  // would throw.
  return ind == soci::i_ok ? value : std::string();
}

int AdminTest::Count(std::string_view table) { return std::stoi(Scalar("SELECT count(*) FROM " + std::string(table))); }

}  // namespace lumotra::testing
