// User administration over the real server and database: every refusal in
// its order with its text, rows read back after each change, the protected
// root account, passwords kept as hashes behind the "unchanged" marker, and
// logins that follow a change only after the restart action.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "admin_fixture.h"
#include "data/password_hash.h"
#include "data/record_ops.h"
#include "http/markup.h"
#include "http/store_documents.h"
#include "text/cp1251.h"

namespace lumotra {
namespace {

using namespace lumotra::testing;

// Add, AddSecondSpelling and Hash work on the database directly, while LoginStatus and Restart go
// through the server. The difference matters because logins are checked against a directory that
// is reloaded by the restart action, not against the table.
class AdminUsersTest : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    // Mixed letter case and a second name placeholder at the end check that matching ignores case
    // and that each occurrence is filled.
    WriteFile("www/admin/edituser.html",
              "<i>{user_id}</i><b>{USER_NAME}</b><p>{user_password}|{User_Password_Confirm}</p><s>{user_level}</s>"
              "{user_name}");
  }

  // The id passed is 0 because the database assigns the real one, which is then looked up by name.
  // Names are expected in Windows-1251, so Cyrillic ones go through W().
  int Add(std::string_view name, std::string_view password, int level) {
    EXPECT_TRUE(AddUserInfo({0, std::string(name), std::string(password), level}));
    return FindUserID(std::string(name));
  }
  // Another spelling of an existing name, as a database from before names
  // were unique may hold (a row without the unique name key).
  int AddSecondSpelling(const std::string& name) {
    // The row is inserted past AddUserInfo, which would refuse the name. The name is pasted into
    // the statement, so it must not contain a single quote.
    Exec("INSERT INTO Users (UserName, UserPassword, UserLevel) VALUES ('" + name + "', '', 1000)");
    // The new row is taken by its highest key, because a lookup by name that ignores case could
    // return the first spelling instead.
    return std::stoi(Scalar("SELECT max(UserID) FROM Users"));
  }
  // The stored hash of user `id` (UTF-8 text as in the table).
  std::string Hash(int id) const { return Scalar("SELECT UserPassword FROM Users WHERE UserID=" + std::to_string(id)); }
  // 200 means the name and password were accepted, 401 that they were not.
  int LoginStatus(std::string_view name, std::string_view password) {
    return ParseResponse(Get("/index.html", name, password)).status;
  }
  // A failed ASSERT leaves only this helper, and the calling test goes on after it.
  void Restart() { ASSERT_EQ(ParseResponse(Get("/admin/restart.cgi")).status, 200); }
};

// The checks run in the order name present, password present, confirmation equal, password usable,
// level valid, name free. Rows that break two rules pin down that order.
TEST_F(AdminUsersTest, AddRefusesInOrderAndWritesNothing) {
  // This account exists only so that the row with the other letter case of the name finds it
  // taken; root is already there for the Latin rows.
  Add(W("Иван"), "x", 5);
  // One byte over the limit, the shortest password that is refused for its length; the next test
  // but one stores a password of exactly the limit.
  const std::string long_pw(kMaxPasswordBytes + 1, 'p');
  // The password with a NUL inside is built with an explicit length of 3, since a plain literal
  // would end at the NUL and arrive as just "a".
  struct Row {
    std::string name, password, confirm, level;
    Text text;
  } rows[] = {
      {"", "pw", "pw", "5", Text::UserNameMissing},
      {" \t\r\n", "pw", "pw", "5", Text::UserNameMissing},
      {"", "", "x", "abc", Text::UserNameMissing},  // two broken rules: the first one's text
      {"ann", "", "", "5", Text::UserPasswordEmpty},
      {"ann", "Secret", "secret", "5", Text::UserPasswordMismatch},  // case matters
      {"ann", "pw", "", "5", Text::UserPasswordMismatch},
      {"ann", long_pw, long_pw, "5", Text::UserPasswordUnusable},  // never cut short
      {"ann", std::string("a\0b", 3), std::string("a\0b", 3), "5", Text::UserPasswordUnusable},
      {"ann", "pw", "pw", "0", Text::UserLevelInvalid},
      {"ann", "pw", "pw", "1001", Text::UserLevelInvalid},
      {"ann", "pw", "pw", "abc", Text::UserLevelInvalid},
      {"ann", "pw", "pw", "", Text::UserLevelInvalid},
      {"ann", "pw", "pw", "2147483648", Text::UserLevelInvalid},
      {"ROOT", "pw", "pw", "5", Text::UserNameTaken},  // taken in another letter case
      {W("иВАН"), "pw", "pw", "5", Text::UserNameTaken},  // Cyrillic folds too
      {"root", "pw", "pw", "abc", Text::UserLevelInvalid},  // level before the name test
  };
  const int users = Count("Users");
  for (const Row& r : rows) {
    HttpResponse res = Send("GET", "/admin/adduser.cgi", {{"user_name", r.name},
                                                      {"user_password", r.password},
                                                      {"user_password_confirm", r.confirm},
                                                      {"user_level", r.level}});
    // A refusal is an ordinary page with status 200; only a successful change redirects with 302.
    EXPECT_EQ(res.status, 200) << r.name << "/" << r.level;
    EXPECT_EQ(res.body, ErrorPage(r.text)) << r.name << "/" << r.level;
  }
  EXPECT_EQ(Count("Users"), users);
  EXPECT_FALSE(log_->Contains("Пользователь добавлен"));
}

// Additions of one name that race all pass the name check before any is
// stored (the hash takes long): one is stored, the others read "taken".
TEST_F(AdminUsersTest, AdditionsOfOneNameAtOnceStoreOneAndRefuseTheRest) {
  const int users = Count("Users");
  // Six requests over three spellings send each one twice, so the race covers both identical names
  // and names that differ only in case.
  const std::string spellings[] = {"Eve", "eve", "EVE"};
  const int port = Port();
  std::vector<std::string> requests;
  for (int i = 0; i < 6; ++i)
    requests.push_back(FormRequest(port, "POST", "/admin/adduser.cgi",
                                   {{"user_name", spellings[i % 3]},
                                    {"user_password", "pw"},
                                    {"user_password_confirm", "pw"},
                                    {"user_level", "5"}},
                                   "root", kRootPassword, ""));
  // Six administrators at once; the owner thread serves meanwhile (OffThread).
  const std::vector<std::string> raw = OffThread([&] {
    // The vector has its full size before the threads start, so each thread writes its own element
    // and no lock is needed.
    std::vector<std::string> out(requests.size());
    std::vector<std::thread> admins;
    for (size_t i = 0; i < requests.size(); ++i)
      admins.emplace_back([&, i] { out[i] = Exchange(port, requests[i]); });
    // All threads must be joined before the return, because they hold references to out and to the
    // requests.
    for (auto& t : admins) t.join();
    return out;
  });
  int stored = 0;
  // A redirect marks the winner. Each loser must get the "taken" text in particular, so a general
  // failure to store would not pass. One redirect and five refusals are expected.
  for (const std::string& bytes : raw) {
    const HttpResponse res = ParseResponse(bytes);
    if (res.status == 302) {
      ++stored;
      continue;
    }
    EXPECT_EQ(res.body, ErrorPage(Text::UserNameTaken));
  }
  EXPECT_EQ(stored, 1);
  EXPECT_EQ(Count("Users"), users + 1);
}

// The rows cover both ends of the level range, 1 and 1000, and a password of exactly the longest
// permitted length. A name of 20000 bytes must come back whole.
TEST_F(AdminUsersTest, AddStoresNameAsSentAndPasswordAsHash) {
  const std::string max_pw(kMaxPasswordBytes, 'm');
  struct Row {
    std::string name, password, level;
  } rows[] = {
      {"viewer", "pw", "1"},
      {"  spaced  ", "   ", "999"},  // name untrimmed, a password of blanks is a password
      {W("Админ \"<&'>"), max_pw, "1000"},
      {std::string(20000, 'n'), "pw", "10"},
  };
  for (const Row& r : rows) {
    // The form posts; a GET link carries the same fields.
    HttpResponse res = Post("/admin/adduser.cgi", {{"user_name", r.name},
                                                      {"user_password", r.password},
                                                      {"user_password_confirm", r.password},
                                                      {"user_level", r.level}});
    EXPECT_EQ(res.status, 302);
    EXPECT_EQ(res.Header("Location"), "/admin/users.html");
    const int id = FindUserID(r.name);
    // The remaining checks need a real row, so a name that is not found ends the test here.
    ASSERT_GT(id, 0) << r.level;
    TUserInfo stored;
    ASSERT_TRUE(GetUserInfo(id, stored));
    EXPECT_EQ(stored.UserName, r.name);
    EXPECT_EQ(std::to_string(stored.UserLevel), r.level);
    // "$y$" is the prefix of yescrypt hashes. The salt makes each hash different, so the password
    // is checked by verification and not against an expected string.
    EXPECT_TRUE(Hash(id).starts_with("$y$"));
    EXPECT_TRUE(VerifyPassword(r.password, Hash(id)));
    EXPECT_TRUE(log_->Contains("Пользователь добавлен - " + Cp1251ToUtf8(r.name)));
  }
}

// The order here is account, password present, confirmation, password usable, level. For root a
// level that is a number but not 1000 gets the root text, even 0; "abc" is no number and fails
// before the root rule is reached.
TEST_F(AdminUsersTest, EditRefusesInOrder) {
  const int root = FindUserID("root");
  const int ann = Add("ann", "old", 5);
  struct Row {
    std::string id, password, confirm, level;
    Text text;
  } rows[] = {
      {"", "pw", "pw", "5", Text::UserNotFound},
      {"abc", "pw", "pw", "5", Text::UserNotFound},
      {"-1", "pw", "pw", "5", Text::UserNotFound},
      {"99999", "pw", "pw", "5", Text::UserNotFound},
      {"2147483648", "pw", "pw", "5", Text::UserNotFound},
      {std::to_string(ann), "", "", "5", Text::UserPasswordEmpty},
      {std::to_string(ann), "New", "new", "5", Text::UserPasswordMismatch},
      {std::to_string(ann), std::string(600, 'x'), std::string(600, 'x'), "5", Text::UserPasswordUnusable},
      {std::to_string(ann), "pw", "pw", "abc", Text::UserLevelInvalid},
      {std::to_string(ann), "pw", "pw", "0", Text::UserLevelInvalid},
      {std::to_string(ann), "pw", "pw", "1001", Text::UserLevelInvalid},
      {std::to_string(root), "pw", "pw", "999", Text::UserRootLevel},
      {std::to_string(root), "pw", "pw", "0", Text::UserRootLevel},  // root test before the range test
      {std::to_string(root), "pw", "pw", "abc", Text::UserLevelInvalid},
  };
  // Hashing the same password again would give another string because of the salt, so equal
  // strings later prove that the hash was not rewritten.
  const std::string ann_hash = Hash(ann), root_hash = Hash(root);
  for (const Row& r : rows) {
    HttpResponse res = Send("GET", "/admin/edituser.cgi", {{"user_id", r.id},
                                                       {"user_password", r.password},
                                                       {"user_password_confirm", r.confirm},
                                                       {"user_level", r.level}});
    EXPECT_EQ(res.body, ErrorPage(r.text)) << r.id << "/" << r.level;
  }
  EXPECT_EQ(Hash(ann), ann_hash);
  EXPECT_EQ(Hash(root), root_hash);
  EXPECT_EQ(Scalar("SELECT UserLevel FROM Users WHERE UserID=" + std::to_string(ann)), "5");
  EXPECT_FALSE(log_->Contains("Пользователь изменен"));
}

// The edit page puts the marker in both password fields. Sent back as it is, it means "keep the
// password"; anything else is a new password.
TEST_F(AdminUsersTest, EditKeepsNameAndHashBehindTheMarker) {
  const int ann = Add("ann", "old", 5);
  const std::string old_hash = Hash(ann);
  const std::string marker(kUnchangedSecret);
  // The unchanged form: level changes, password stays; a name field is ignored.
  HttpResponse res = Send("GET", "/admin/edituser.cgi", {{"user_id", std::to_string(ann)},
                                                     {"user_name", "eve"},
                                                     {"user_password", marker},
                                                     {"user_password_confirm", marker},
                                                     {"user_level", "1000"}});
  EXPECT_EQ(res.status, 302);
  EXPECT_EQ(res.Header("Location"), "/admin/users.html");
  // A comparison of the strings is stricter than verifying the password, as it would also catch a
  // new hash of the old one.
  EXPECT_EQ(Hash(ann), old_hash);
  // The level went from 5 to 1000 while the name stayed "ann", although the form sent "eve".
  EXPECT_EQ(Scalar("SELECT UserName || '/' || UserLevel FROM Users WHERE UserID=" + std::to_string(ann)),
            "ann/1000");
  EXPECT_TRUE(log_->Contains("Пользователь изменен - ann"));

  // A new password: a new salted hash of exactly what was sent.
  res = Post("/admin/edituser.cgi", {{"user_id", std::to_string(ann)},
                                     {"user_password", " new "},
                                     {"user_password_confirm", " new "},
                                     {"user_level", "7"}});
  EXPECT_EQ(res.status, 302);
  EXPECT_TRUE(VerifyPassword(" new ", Hash(ann)));
  // Blanks around a password belong to it, so the trimmed form must not verify.
  EXPECT_FALSE(VerifyPassword("new", Hash(ann)));

  // Root in any letter case may keep level 1000.
  const int root = FindUserID("root");
  // The plus sign is accepted by the number parser, so "+1000" is the level root must keep.
  res = Send("GET", "/admin/edituser.cgi", {{"user_id", std::to_string(root)},
                                     {"user_password", marker},
                                     {"user_password_confirm", marker},
                                     {"user_level", "+1000"}});
  EXPECT_EQ(res.status, 302);
  // A second account spelled differently shows that the rule goes by the name without regard to
  // case, and not by one fixed id.
  const int other_root = AddSecondSpelling("RoOt");
  res = Send("GET", "/admin/edituser.cgi", {{"user_id", std::to_string(other_root)},
                                     {"user_password", "x"},
                                     {"user_password_confirm", "x"},
                                     {"user_level", "999"}});
  EXPECT_EQ(res.body, ErrorPage(Text::UserRootLevel));
}

TEST_F(AdminUsersTest, DeleteProtectsRootInAnyCase) {
  // This account has the highest level, so its deletion below shows that the protection depends on
  // the name and not on the level.
  const int ann = Add("ann", "pw", 1000);
  const int shouty_root = AddSecondSpelling("ROOT");
  // 4294967297 is 2^32 + 1. Cut down to 32 bits it would become 1, the id of a real account, so it
  // must be rejected as out of range and answer "not found".
  struct Row {
    std::string id;
    Text text;
  } refusals[] = {
      {"", Text::UserNotFound},
      {"x1", Text::UserNotFound},
      {"-5", Text::UserNotFound},
      {"4294967297", Text::UserNotFound},
      {std::to_string(FindUserID("root")), Text::UserRootDelete},
      {std::to_string(shouty_root), Text::UserRootDelete},
  };
  const int users = Count("Users");
  for (const Row& r : refusals) EXPECT_EQ(Send("GET", "/admin/deluser.cgi", {{"user_id", r.id}}).body, ErrorPage(r.text)) << r.id;
  EXPECT_EQ(Count("Users"), users);

  // Another administrator goes.
  HttpResponse res = Send("GET", "/admin/deluser.cgi", {{"user_id", std::to_string(ann)}});
  EXPECT_EQ(res.status, 302);
  EXPECT_EQ(res.Header("Location"), "/admin/users.html");
  EXPECT_EQ(Count("Users"), users - 1);
  // The deletion is logged with the user's id, where adding and editing log the name.
  EXPECT_TRUE(log_->Contains("Пользователь удален - " + std::to_string(ann)));
  // Deleting the same id again is refused as unknown, not reported as a second success.
  EXPECT_EQ(Send("GET", "/admin/deluser.cgi", {{"user_id", std::to_string(ann)}}).body, ErrorPage(Text::UserNotFound));
}

TEST_F(AdminUsersTest, FailingWritesAnswerTheirTexts) {
  // The account has to be added before the triggers exist, since no_insert would stop this insert
  // too.
  const int ann = Add("ann", "pw", 5);
  Exec("CREATE TRIGGER no_insert BEFORE INSERT ON Users BEGIN SELECT RAISE(ABORT, 'forced'); END");
  Exec("CREATE TRIGGER no_update BEFORE UPDATE ON Users BEGIN SELECT RAISE(ABORT, 'forced'); END");
  Exec("CREATE TRIGGER no_delete BEFORE DELETE ON Users BEGIN SELECT RAISE(ABORT, 'forced'); END");
  const std::string id = std::to_string(ann);
  // The values are valid and the name is free, so the request reaches the insert and fails only
  // there. The edit and the deletion that follow are built the same way.
  EXPECT_EQ(Send("GET", "/admin/adduser.cgi", {{"user_name", "bob"},
                                        {"user_password", "pw"},
                                        {"user_password_confirm", "pw"},
                                        {"user_level", "5"}})
                .body,
            ErrorPage(Text::UserAddFailed));
  EXPECT_EQ(Send("GET", "/admin/edituser.cgi",
                 {{"user_id", id}, {"user_password", "n"}, {"user_password_confirm", "n"}, {"user_level", "6"}})
                .body,
            ErrorPage(Text::UserUpdateFailed));
  EXPECT_EQ(Send("GET", "/admin/deluser.cgi", {{"user_id", id}}).body, ErrorPage(Text::UserDeleteFailed));
  // The old password still verifies after the failed edit and deletion, so the row is both present
  // and unchanged.
  EXPECT_TRUE(VerifyPassword("pw", Hash(ann)));
  // FindUserID answers 0 for a name that has no row.
  EXPECT_EQ(FindUserID("bob"), 0);
  for (const char* line : {"Пользователь добавлен", "Пользователь изменен", "Пользователь удален"})
    EXPECT_FALSE(log_->Contains(line)) << line;
}

TEST_F(AdminUsersTest, EditPageCarriesTheMarkerNeverTheHash) {
  // The name holds all five characters that XML escapes, next to Cyrillic letters that must pass
  // through unchanged.
  const int id = Add(W("Пётр \"<&>'"), "secret", 42);
  HttpResponse res = Send("GET", "/admin/edituser.html", {{"user_id", std::to_string(id)}});
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.Header("Content-Type"), "text/html");
  const std::string name = W("Пётр &quot;&lt;&amp;&gt;&apos;");
  // Values are encoded when they enter the page, so the expected marker is encoded too, whatever
  // characters it contains.
  const std::string marker = XMLEncode(kUnchangedSecret);
  EXPECT_EQ(res.body, "<i>" + std::to_string(id) + "</i><b>" + name + "</b><p>" + marker + "|" + marker +
                          "</p><s>42</s>" + name + "\r\n");
  EXPECT_EQ(res.body.find("$y$"), std::string::npos);
  // A placeholder name inside a stored value is sent literally.
  const int braces = Add("{USER_LEVEL}", "pw", 9);
  EXPECT_EQ(Send("GET", "/admin/edituser.html", {{"user_id", std::to_string(braces)}}).body,
            "<i>" + std::to_string(braces) + "</i><b>{USER_LEVEL}</b><p>" + marker + "|" + marker +
                "</p><s>9</s>{USER_LEVEL}\r\n");
  for (const char* bad : {"", "abc", "0", "-1", "99999"})
    EXPECT_EQ(Send("GET", "/admin/edituser.html", {{"user_id", bad}}).body, ErrorPage(Text::UserNotFound)) << bad;
}

TEST_F(AdminUsersTest, UserDocuments) {
  const int id = Add("ann<", "secret", 3);
  HttpResponse list = Send("GET", "/admin/users.xml", {});
  EXPECT_EQ(list.status, 200);
  // The first check ties the route to the function that builds the list; the next one looks for
  // the new user in the text, with the "<" of the name escaped.
  EXPECT_EQ(list.body, GetUsersXML());
  EXPECT_NE(list.body.find("<user id=\"" + std::to_string(id) + "\">ann&lt;</user>"), std::string::npos);
  EXPECT_EQ(list.Header("Content-Length"), std::to_string(list.body.size()));

  const std::string decl = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>";
  // The password element carries the marker, so neither the password nor its hash leaves the
  // server.
  EXPECT_EQ(Send("GET", "/admin/userinfo.xml", {{"user_id", std::to_string(id)}}).body,
            decl + "<user><id>" + std::to_string(id) + "</id><name>ann&lt;</name><password>" +
                XMLEncode(kUnchangedSecret) + "</password><level>3</level></user>");
  // An id that is empty, not a number or unknown gives an empty user element, where the edit page
  // answers an error.
  for (const char* bad : {"", "abc", "99999"})
    EXPECT_EQ(Send("GET", "/admin/userinfo.xml", {{"user_id", bad}}).body, decl + "<user></user>") << bad;
}

// Follows one account through adding, a password change and deletion. After each step the login is
// tried before and after a restart, and the old answer must hold until the restart.
TEST_F(AdminUsersTest, ChangesReachLoginsOnlyAfterRestart) {
  auto add = [&](const char* name, const char* pw) {
    return Send("GET", "/admin/adduser.cgi",
                {{"user_name", name}, {"user_password", pw}, {"user_password_confirm", pw}, {"user_level", "10"}});
  };
  // The steps build on each other, so a change that is not accepted ends the test at once.
  ASSERT_EQ(add("viewer", "v-pw").status, 302);
  // The row is stored already, but the directory in use was loaded before it, so the login fails.
  EXPECT_EQ(LoginStatus("viewer", "v-pw"), 401);
  Restart();
  EXPECT_EQ(LoginStatus("viewer", "v-pw"), 200);
  EXPECT_EQ(ParseResponse(Get("/admin/", "viewer", "v-pw")).status, 401);  // level 10 watches only

  const std::string id = std::to_string(FindUserID("viewer"));
  ASSERT_EQ(Send("GET", "/admin/edituser.cgi",
                 {{"user_id", id}, {"user_password", "v2"}, {"user_password_confirm", "v2"}, {"user_level", "10"}})
                .status,
            302);
  EXPECT_EQ(LoginStatus("viewer", "v-pw"), 200);  // the directory still has the old password
  Restart();
  EXPECT_EQ(LoginStatus("viewer", "v-pw"), 401);
  EXPECT_EQ(LoginStatus("viewer", "v2"), 200);

  ASSERT_EQ(Send("GET", "/admin/deluser.cgi", {{"user_id", id}}).status, 302);
  // Even a deleted account can log in until the directory is loaded again.
  EXPECT_EQ(LoginStatus("viewer", "v2"), 200);
  Restart();
  EXPECT_EQ(LoginStatus("viewer", "v2"), 401);
}

}  // namespace
}  // namespace lumotra
