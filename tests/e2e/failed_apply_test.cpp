// An apply (/admin/restart.cgi) while the store cannot be read, on the real
// executable with SQLite and with PostgreSQL: it is refused with an error
// page and one log line, and the running server keeps everything it had
// (root's login, the cameras, every channel's stream); once the store is
// back, an apply works as usual.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "data/pg_support.h"
#include "data/tcp_gate_support.h"
#include "e2e/e2e_support.h"
#include "support/skip.h"
#include "text/cp1251.h"

namespace lumotra::e2e {
namespace {

using namespace std::chrono_literals;

size_t PartsOf(HttpClient& stream) { return SplitMjpegParts(stream.Data()).size(); }

// Reads until the stream holds `count` parts; false when it stalls or ends.
bool ReadParts(HttpClient& stream, size_t count) {
  while (PartsOf(stream) < count)
    if (!stream.ReadMore(5s)) return false;
  return true;
}

// A stream of `channel` that has delivered two parts. The first answers may
// be empty while the channel's cameras start: it asks again for up to 20 s.
HttpClient OpenStream(int port, int channel) {
  const auto until = std::chrono::steady_clock::now() + 20s;
  for (;;) {
    HttpClient stream(port);
    if (stream.Open("/mjpeg?channel=" + std::to_string(channel) + "&fps=10", "root", kRootPassword) &&
        ReadParts(stream, 2))
      return stream;
    if (std::chrono::steady_clock::now() > until) return stream;
  }
}

// The relay runs two cameras on channels 1 and 2 with a stream open on each;
// `lose` takes the store away and `bring_back` returns it.
void ApplyWithoutTheStore(RelayHome& relay, const std::function<void()>& lose,
                          const std::function<void()>& bring_back) {
  relay.AddCamera(relay.StartCamera(320), 2);
  relay.StartServer();
  std::vector<HttpClient> streams;
  for (int channel : {1, 2}) {
    streams.push_back(OpenStream(relay.Port(), channel));
    ASSERT_GE(PartsOf(streams.back()), 2u) << "channel " << channel << ":\n" << relay.ServerOutput();
  }

  lose();
  HttpResponse r = HttpGet(relay.Port(), "/admin/restart.cgi", "root", kRootPassword);
  EXPECT_EQ(r.status, 503);
  EXPECT_NE(r.body.find(Utf8ToCp1251("изменения не применены")), std::string::npos) << r.body;
  EXPECT_EQ(HttpGet(relay.Port(), "/admin/", "root", kRootPassword).status, 200)
      << "root is still let in";
  for (HttpClient& stream : streams) {
    const size_t before = PartsOf(stream);
    EXPECT_TRUE(ReadParts(stream, before + 5)) << "a stream stopped after the refused apply";
  }
  std::string out = relay.ServerOutput();
  EXPECT_EQ(Count(out, "Restart refused"), 1u) << out;
  EXPECT_EQ(Count(out, "[HTTP Server] Stopped"), 0u) << "the refused apply stopped the server:\n"
                                                     << out;

  bring_back();
  ASSERT_TRUE(relay.Restart()) << relay.ServerOutput();
  for (HttpClient& stream : streams)
    EXPECT_TRUE(stream.ReadToEnd()) << "an apply ends the streams it restarts";
  for (int channel : {1, 2})
    EXPECT_GE(relay.StreamParts("/mjpeg?channel=" + std::to_string(channel) + "&fps=10", 2).size(),
              2u)
        << "channel " << channel << " after the apply:\n"
        << relay.ServerOutput();
  EXPECT_EQ(relay.StopServer(), 0) << relay.ServerOutput();
}

TEST(FailedApply, SqliteFolderGone) {
  RelayHome relay;
  const std::string db = relay.Home() + "/DB", away = relay.Home() + "/DB.away";
  ApplyWithoutTheStore(
      relay, [&] { std::filesystem::rename(db, away); },
      [&] { std::filesystem::rename(away, db); });
}

TEST(FailedApply, PostgresServerGone) {
  LUMOTRA_SKIP_UNLESS(!testing::TestPgConnection().empty(), testing::kNoTestPg);
  testing::PgSchema schema;
  testing::TcpGate gate(schema.ServerPort());
  ASSERT_TRUE(gate.Open());
  // The relay's data calls here and the server it starts both use the schema.
  setenv("LUMOTRA_DB_CONNECTION", schema.Connection(gate.Port()).c_str(), 1);
  setenv("LUMOTRA_DB_PASSWORD", testing::TestPgPassword().c_str(), 1);
  {
    RelayHome relay;
    ApplyWithoutTheStore(
        relay, [&] { gate.Shut(); }, [&] { ASSERT_TRUE(gate.Open()); });
  }
  unsetenv("LUMOTRA_DB_CONNECTION");
  unsetenv("LUMOTRA_DB_PASSWORD");
}

}  // namespace
}  // namespace lumotra::e2e
