// User administration: the edit page, the add, change and delete actions and
// the two user documents. They change the database only; the user directory
// takes a change with the next restart action.
#include "http/admin_users.h"

#include <optional>
#include <string>

#include "base/log.h"
#include "data/password_hash.h"
#include "data/record_ops.h"
#include "http/admin_forms.h"
#include "http/markup.h"
#include "http/page_template.h"
#include "http/pages.h"
#include "http/request_checks.h"
#include "http/store_documents.h"
#include "text/cp1251.h"

namespace lumotra {
namespace {

constexpr int kAdminLevel = 1000;
constexpr std::string_view kUsersPage = "/admin/users.html";

// The one account that cannot be deleted or demoted, in any letter case.
bool IsRoot(std::string_view name) { return Cp1251EqualsNoCase(name, "root"); }

// The user that "user_id" names, when it is a number and such a user exists.
std::optional<TUserInfo> RequestedUser(const THttpRequest& req) {
  std::optional<int> id = NumberParam(req, "user_id");
  TUserInfo user;
  if (!id || !GetUserInfo(*id, user)) return std::nullopt;
  return user;
}

// The checks that adding and changing a user make on the two password fields,
// in their order. The password is taken as sent, never trimmed; one that
// cannot be hashed whole is refused rather than cut short.
std::optional<Text> PasswordRefusal(const std::string& password, const std::string& confirm) {
  if (password.empty()) return Text::UserPasswordEmpty;
  if (confirm != password) return Text::UserPasswordMismatch;
  if (!IsHashablePassword(password)) return Text::UserPasswordUnusable;
  return std::nullopt;
}

}  // namespace

void TUserAdmin::HandleEditUserPage(const THttpRequest& req, THttpResponse& res) {
  std::optional<TUserInfo> user = RequestedUser(req);
  if (!user) return SendAdminError(pages_, res, Text::UserNotFound);
  // GetUserInfo hands out the "unchanged" marker in place of the stored hash:
  // sent back as it is in both fields, it keeps the password.
  const std::string password = XMLEncode(user->UserPassword);
  const std::string path = pages_.RootFolder() + "admin/edituser.html";
  TPage page(pages_.LoadTextFile(path));
  page.Replace("{user_id}", std::to_string(user->UserID));
  page.Replace("{user_name}", XMLEncode(user->UserName));
  page.Replace("{user_password}", password);
  page.Replace("{user_password_confirm}", password);
  page.Replace("{user_level}", std::to_string(user->UserLevel));
  SendPage(res, path, page.Text());
}

void TUserAdmin::HandleAddUser(const THttpRequest& req, THttpResponse& res) {
  if (RefuseCrossSite(req, res)) return;
  const std::string name = req.Param("user_name");
  const std::string password = req.Param("user_password");
  if (TrimBlanks(name).empty()) return SendAdminError(pages_, res, Text::UserNameMissing);
  if (auto refusal = PasswordRefusal(password, req.Param("user_password_confirm")))
    return SendAdminError(pages_, res, *refusal);
  std::optional<int> level = NumberParamIn(req, "user_level", 1, kAdminLevel);
  if (!level) return SendAdminError(pages_, res, Text::UserLevelInvalid);
  if (FindUserID(name) > 0) return SendAdminError(pages_, res, Text::UserNameTaken);
  // Another addition of the name may have come between the check and the
  // insert: the unique name key refuses the second, which then reads as taken.
  if (!AddUserInfo({0, name, password, *level}))
    return SendAdminError(pages_, res,
                          FindUserID(name) > 0 ? Text::UserNameTaken : Text::UserAddFailed);
  res.Redirect(std::string(kUsersPage));
  Logger().Debug(Ru(Text::UserAdded) + " - " + name);
}

void TUserAdmin::HandleEditUser(const THttpRequest& req, THttpResponse& res) {
  if (RefuseCrossSite(req, res)) return;
  std::optional<TUserInfo> user = RequestedUser(req);
  if (!user) return SendAdminError(pages_, res, Text::UserNotFound);
  const std::string password = req.Param("user_password");
  if (auto refusal = PasswordRefusal(password, req.Param("user_password_confirm")))
    return SendAdminError(pages_, res, *refusal);
  std::optional<int> level = NumberParam(req, "user_level");
  if (!level) return SendAdminError(pages_, res, Text::UserLevelInvalid);
  // Before the range test: root with level 0 gets the root text.
  if (IsRoot(user->UserName) && *level != kAdminLevel)
    return SendAdminError(pages_, res, Text::UserRootLevel);
  if (*level < 1 || *level > kAdminLevel)
    return SendAdminError(pages_, res, Text::UserLevelInvalid);
  // The name cannot change; the marker as password keeps the stored hash.
  if (!UpdateUserInfo(user->UserID, {user->UserID, user->UserName, password, *level}))
    return SendAdminError(pages_, res, Text::UserUpdateFailed);
  res.Redirect(std::string(kUsersPage));
  Logger().Debug(Ru(Text::UserUpdated) + " - " + user->UserName);
}

void TUserAdmin::HandleDelUser(const THttpRequest& req, THttpResponse& res) {
  if (RefuseCrossSite(req, res)) return;
  std::optional<TUserInfo> user = RequestedUser(req);
  if (!user) return SendAdminError(pages_, res, Text::UserNotFound);
  if (IsRoot(user->UserName)) return SendAdminError(pages_, res, Text::UserRootDelete);
  if (!DeleteUserInfo(user->UserID)) return SendAdminError(pages_, res, Text::UserDeleteFailed);
  Logger().Debug(Ru(Text::UserDeleted) + " - " + std::to_string(user->UserID));
  res.Redirect(std::string(kUsersPage));
}

void TUserAdmin::HandleUsersXml(const THttpRequest&, THttpResponse& res) {
  SendDocument(res, GetUsersXML());
}

void TUserAdmin::HandleUserInfoXml(const THttpRequest& req, THttpResponse& res) {
  SendDocument(res, GetUserXML(IdParamOrZero(req, "user_id")));
}

}  // namespace lumotra
