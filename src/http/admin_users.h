// User administration: the edit page, the add, change and delete actions and
// the two user documents. They change the database only: the user directory
// takes a change with the next restart action.
// Threads: request connection threads.
#pragma once

#include "http/http_message.h"

namespace lumotra {

class TPages;

class TUserAdmin {
 public:
  explicit TUserAdmin(const TPages& pages) : pages_(pages) {}

  // A refused action answers the error page with its text and changes
  // nothing; a done one redirects to /admin/users.html and logs one debug
  // line. The changing actions first refuse cross-site requests
  // (RefuseCrossSite).
  //
  // The edit form of "user_id": {user_id}, {user_name}, {user_password},
  // {user_password_confirm} (both the "unchanged" marker, never the stored
  // hash) and {user_level} filled in admin/edituser.html.
  void HandleEditUserPage(const THttpRequest& req, THttpResponse& res);
  // A new user from "user_name" (stored untrimmed), "user_password" and its
  // confirmation (stored as a salted hash) and "user_level" (1..1000); a name
  // taken in any letter case is refused.
  void HandleAddUser(const THttpRequest& req, THttpResponse& res);
  // New password (or the marker, which keeps it) and level of "user_id"; the
  // name never changes, and root's level stays 1000.
  void HandleEditUser(const THttpRequest& req, THttpResponse& res);
  // Deletes "user_id", never root (in any letter case).
  void HandleDelUser(const THttpRequest& req, THttpResponse& res);
  // The users list document, and the document of "user_id" (0 when not a
  // number) with the marker as its password.
  void HandleUsersXml(const THttpRequest& req, THttpResponse& res);
  void HandleUserInfoXml(const THttpRequest& req, THttpResponse& res);

 private:
  const TPages& pages_;
};

}  // namespace lumotra
