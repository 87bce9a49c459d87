/*
 * Builds the two texts from constants alone, without reading the environment, the home folder or
 * the database, so both can be had before anything is set up. Each call returns a fresh string
 * that ends with a line break, ready to be written out as it is.
 */
#include "app/usage.h"

namespace lumotra {

// The text is fixed: no range, default or path in it is computed, so a change to one of them
// elsewhere needs the same edit here. Being a raw string, it prints quotes and line breaks as they
// stand; it starts right after the opening parenthesis, which avoids a blank first line, and a
// closing parenthesis directly followed by a double quote would end it early.
std::string UsageText() {
  return R"(Usage: lumotra [-install | -uninstall] [-silent]
       lumotra --help | --version

Relays MJPEG video from IP cameras to browsers and players over HTTP, with a
web administration under /admin/. Without a switch it runs in the foreground
until Ctrl+C or SIGTERM (or, when installed as a service, only under systemd).

Switches (a "-" or "/" and the name, any case):
  -install     write, enable and start the systemd service LumotraService
  -uninstall   stop, disable and remove that service
  -silent      with -install or -uninstall: no message on success
  --help       this text
  --version    the version
Other parameters are reported and ignored.

Environment:
  LUMOTRA_HOME                     home folder (default: the executable's folder)
  LUMOTRA_ROOT_PASSWORD            root's password when the database is created
                                   (default: generated, kept in DB/initial-root-password)
  LUMOTRA_CAMERA_PASSWORD          password a camera uses until one is stored for it
  LUMOTRA_DB_CONNECTION            "postgresql://" and libpq keyword=value settings,
                                   instead of DB/db.sqlite
  LUMOTRA_DB_PASSWORD              the PostgreSQL login's password (never logged)
  LUMOTRA_LOGIN_FAILURE_LIMIT      failed logins that lock a client address (1-1000000, default 10)
  LUMOTRA_LOGIN_WINDOW_SECONDS     the window they count in (1-604800, default 300)
  LUMOTRA_MAX_CONNECTIONS          connections open at once (1 up to the open-file
                                   limit less 256, default 4096 or that)
  LUMOTRA_MAX_PENDING_PER_ADDRESS  idle connections one client address may hold
                                   (1-1000000, default 64)
  LUMOTRA_REQUEST_GRACE_MS         time a new connection has to send its request before
                                   it counts as idle (1-600000, default 3000)
  LUMOTRA_LISTEN_ADDRESS           the one IPv4 or IPv6 address to listen on
                                   (default: every address, IPv6 and IPv4)
  LUMOTRA_TRUSTED_PROXIES          proxies whose PROXY header or X-Forwarded-For names
                                   the client: addresses or CIDR blocks (default: none)
A limit that is not a whole number in its range stops the start.

Home folder:
  DB/db.sqlite                     the database (made at the first start, mode 0600)
  DB/initial-root-password         a generated root password (mode 0600)
  www/                             web pages and templates (Windows-1251)
  Logs/<yyyymmdd>/                 log files, a new one per start and per day
  lmlog.props                      optional logging configuration
)";
}

// The first part is made a std::string so that + joins text; two plain literals cannot be added.
// LUMOTRA_VERSION is a macro that must be defined when this is compiled, so the version is fixed
// at build time. A value of "1.2" would give "lumotra 1.2" and a line break.
std::string VersionText() { return std::string("lumotra ") + LUMOTRA_VERSION + "\n"; }

}  // namespace lumotra
