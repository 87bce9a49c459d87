#include "admin_fixture.h"

#include <soci/soci.h>

#include "data/session.h"
#include "http/request_decoding.h"
#include "text/cp1251.h"

namespace lumotra::testing {

std::string FormEncode(const FormFields& fields) {
  auto unreserved = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
  };
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += PercentEscape(name, unreserved) + "=" + PercentEscape(value, unreserved);
  }
  return out;
}

std::string FormRequest(int port, std::string_view method, std::string_view path, const FormFields& fields,
                        std::string_view user, std::string_view password, std::string_view headers) {
  const std::string form = FormEncode(fields);
  const bool post = method == "POST";
  std::string r = std::string(method) + " " + std::string(path) + (post || form.empty() ? "" : "?" + form) +
                  " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: " +
                  BasicAuthorization(user, password) + "\r\n" + std::string(headers);
  if (post)
    return r + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(form.size()) +
           "\r\n\r\n" + form;
  return r + "\r\n";
}

HttpResponse AdminTest::Send(std::string_view method, std::string_view path, const FormFields& form,
                                std::string_view headers) {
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
  return ind == soci::i_ok ? value : std::string();
}

int AdminTest::Count(std::string_view table) { return std::stoi(Scalar("SELECT count(*) FROM " + std::string(table))); }

}  // namespace lumotra::testing
