#include "admin_fixture.h"

namespace lumotra::testing {

void AdminTest::SetUp() {
  ServerTest::SetUp();
  db_file_ = home_ + "DB/db.sqlite";
}

TParsedResponse AdminTest::Call(std::string_view path, const FormFields& fields, std::string_view method,
                                const std::vector<std::string>& headers) {
  const int port = Port();
  const std::string request = FormRequest(method, path, fields, "root", kRootPassword, headers);
  return ParseResponse(OffThread([port, request] { return Exchange(port, request); }));
}

std::string AdminTest::ErrorPage(Text message) {
  // ServerTest's admin/error.html, as LoadTextFile hands it out (CR LF lines).
  return "<h1>" + Ru(Text::ErrorHeader) + "</h1>\r\n<p>" + Ru(message) + "</p>\r\n";
}

void AdminTest::Exec(std::string_view sql) { ASSERT_TRUE(ExecSql(db_file_, sql)) << sql; }

std::string AdminTest::Scalar(std::string_view sql) const { return ScalarSql(db_file_, sql); }

int AdminTest::Count(std::string_view table) const {
  return std::stoi(Scalar("SELECT count(*) FROM " + std::string(table)));
}

}  // namespace lumotra::testing
