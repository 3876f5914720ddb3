// status_server_test.cpp - kestrel-status --serve: its arguments, what it
// says of each machine (the JSON the page renders), files that are not what
// they should be, and hostile requests against the real server.
#ifdef KESTREL_SERVE

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/dos_testing.h"
#include "kestrel-status/serve/serve.h"
#include "kestrel-status/serve/serve_json.h"
#include "kestrel-status/serve/serve_machines.h"
#include "records/status_file.h"
#include "records/status_file_testing.h"
#include "serve_fixture.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
using test_support::WriteAll;

TEST(ServeArguments, Table) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::string address;
    unsigned port;
    std::vector<std::string> names;  // of the machines
    std::string error;
  };
  const Case cases[] = {
      {{"8080", "/net/m1/KSL_1600.NET"}, true, "127.0.0.1", 8080, {"m1"}, ""},
      {{"0.0.0.0:80", "left=/net/a/KSL_1600.NET", "/net/b/KSL_1600.NET"}, true, "0.0.0.0", 80, {"left", "b"}, ""},
      {{"[::1]:9000", "/KSL_1600.NET"}, true, "::1", 9000, {"/KSL_1600.NET"}, ""},
      // A "=" inside a path is no name.
      {{"9", "/net/a=b/KSL_1600.NET"}, true, "127.0.0.1", 9, {"a=b"}, ""},
      {{"--poll", "50", "--max-connections", "64", "1", "/x/f"}, true, "127.0.0.1", 1, {"x"}, ""},
      {{}, false, "", 0, {}, "--serve needs [ADDR:]PORT and at least one status FILE"},
      {{"8080"}, false, "", 0, {}, "--serve needs at least one status FILE after the port"},
      {{"http", "/f"}, false, "", 0, {}, "not a port number: http"},
      {{"70000", "/f"}, false, "", 0, {}, "not a port number: 70000"},
      {{":80", "/f"}, false, "", 0, {}, "no address before the port in :80"},
      {{"--poll", "1", "80", "/f"}, false, "", 0, {}, "--poll takes milliseconds, at least 10"},
      {{"80", "m="}, false, "", 0, {}, "not a usable status file name: m="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ServeOptions o;
    std::string error;
    ASSERT_EQ(ParseServeArguments(c.args, o, error), c.ok) << error;
    EXPECT_EQ(error, c.error);
    if (!c.ok) continue;
    EXPECT_EQ(o.address, c.address);
    EXPECT_EQ(o.port, c.port);
    std::vector<std::string> names;
    for (const MachineSpec& m : o.machines) names.push_back(m.name);
    EXPECT_EQ(names, c.names);
  }
}

class ServeMachinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    host::SetFixedClock(&Clock);
    setenv("KSL_NET", (dir_.Path() + "/").c_str(), 1);
    SetNetworkTestOverride(true);
    ClearCountedTotal();
  }
  void TearDown() override {
    if (StatusFile.RecordFile.IsOpen()) StatusFile.RecordFile.Close();
    StatusFile.Active = false;
    SetNetworkTestOverride(false);
    unsetenv("KSL_NET");
    host::SetFixedClock(nullptr);
  }
  std::string StatusPath() const { return dir_.File("KSL_1600.NET"); }
  // What the server says of the one machine now, after a look and the
  // plates that look asked for.
  json Machine(Machines& m) {
    m.Look(0);
    m.DrawAskedPlates();
    return json::parse(MachinesJson(m, host::WallClockMs()))["machines"][0];
  }

  static constexpr host::DateTime Clock{2024, 3, 5, 14, 2, 11};
  test_support::TempDir dir_{"serve"};
};

// The job through its moments, as the page is told it.
TEST_F(ServeMachinesTest, TheJobsStateAtEachMoment) {
  const std::string data = dir_.File("pat <&\"'>.dat");  // a name the page must show as it is
  WriteAll(data, "X1000Y2000;\r\nX2000Y2000;\r\nX3000Y2000;\r\n$\r\n");
  OpenStatusFile(StatusFile);
  Machines m({{"m1", StatusPath()}}, nullptr, 250);
  struct Step {
    const char* what;
    void (*write)();
    const char* state;
    json end;
    json done;
    json left;
  };
  static std::string name;
  name = data;
  const Step steps[] = {
      {"made, empty", [] {}, "idle", nullptr, nullptr, nullptr},
      {"job start", [] { PublishJobStart(StatusFile, name); }, "started", nullptr, 0, nullptr},
      {"an exposure", [] {
         NoteStatusJobTimes(800, 1200, 400);
         PublishProgress(StatusFile, 1);
       }, "running", nullptr, 1, 3.0},
      {"suspended", [] { PublishJobHeld(StatusFile, true); }, "suspended", nullptr, 1, 3.0},
      {"resumed", [] { PublishJobHeld(StatusFile, false); }, "running", nullptr, 1, 3.0},
      {"ended by ^C", [] { PublishJobEnd(StatusFile, StatusJobEnd::Aborted); }, "ended", "aborted", 1, nullptr},
      {"ended complete", [] {
         PublishJobStart(StatusFile, name);
         PublishProgress(StatusFile, 3);
         PublishJobEnd(StatusFile);
       }, "ended", "complete", 3, nullptr},
      {"ended by an error", [] { PublishJobEnd(StatusFile, StatusJobEnd::Failed); }, "ended", "error", 3, nullptr},
      {"ended with the program", [] { PublishJobEnd(StatusFile, StatusJobEnd::ProgramEnded, "signal 15"); },
       "ended", "program ended", 3, nullptr},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.write();
    const json j = Machine(m);
    EXPECT_EQ(j["state"], step.state) << j.dump(1);
    EXPECT_EQ(j["end"], step.end);
    EXPECT_EQ(j["exposures_done"], step.done);
    EXPECT_EQ(j["left_s"], step.left);
    EXPECT_EQ(j["problem"], nullptr);
    if (step.done != nullptr) {
      EXPECT_EQ(j["data_file"], data);
      // Not counted by the machine: the flashes of the data file drawn here.
      EXPECT_EQ(j["exposures_total"], 3);
      EXPECT_EQ(j["total_from"], "data file");
      EXPECT_EQ(j["plate"]["available"], true);
      EXPECT_EQ(j["plate"]["flashes"], 3);
    }
  }
  EXPECT_EQ(Machine(m)["end_detail"], "signal 15");
}

// A running job whose file has not changed for longer than its longest
// record takes is said to have no news; a held one never is.
TEST_F(ServeMachinesTest, ARunningJobWithoutNewsIsToldSo) {
  OpenStatusFile(StatusFile);
  Machines m({{"m1", StatusPath()}}, nullptr, 250);
  PublishJobStart(StatusFile, dir_.File("none.dat"));
  NoteStatusJobTimes(400, 4000, 4000);  // the longest record: 10 s
  PublishProgress(StatusFile, 1);
  struct Case {
    int later;  // seconds after the write
    bool stalled;
  };
  for (const Case c : {Case{14, false}, Case{16, true}}) {
    host::DateTime now = Clock;
    now.second += c.later;
    host::SetFixedClock(&now);
    const json j = Machine(m);
    EXPECT_EQ(j["stalled"], c.stalled) << c.later;
    EXPECT_EQ(j["left_s"], 10.0 - c.later < 0 ? 0.0 : 10.0 - c.later) << c.later;
  }
  PublishJobHeld(StatusFile, true);
  host::DateTime much = Clock;
  much.minute += 30;
  host::SetFixedClock(&much);
  EXPECT_EQ(Machine(m)["stalled"], false);
  // The data file cannot be read here: the panel says why there is no plate.
  EXPECT_EQ(Machine(m)["plate"]["available"], false);
  EXPECT_NE(Machine(m)["plate"]["why"].get<std::string>().find("cannot be read from this station"),
            std::string::npos);
}

// A status file that vanishes, is replaced, cut short or is not a status
// file at all: each is said in words on its panel, and the next good file
// is read again.
TEST_F(ServeMachinesTest, WhatIsWrongWithTheStatusFileIsSaid) {
  const std::string p = StatusPath();
  OpenStatusFile(StatusFile);
  PublishJobStart(StatusFile, dir_.File("a.dat"));
  const std::string good = test_support::ReadAll(p);
  StatusFile.RecordFile.Close();
  StatusFile.Active = false;
  Machines m({{"m1", p}}, nullptr, 250);
  ASSERT_EQ(Machine(m)["problem"], nullptr);
  struct Case {
    const char* what;
    void (*make)(const std::string& path);
    std::string problem;
    std::string notice;
  };
  static std::string goodBytes;
  goodBytes = good;
  const Case cases[] = {
      {"vanished", [](const std::string& path) { std::filesystem::remove(path); }, "the status file is missing", ""},
      {"a directory", [](const std::string& path) { std::filesystem::create_directory(path); },
       "the status file is a directory, not a status file", ""},
      {"a FIFO", [](const std::string& path) { mkfifo(path.c_str(), 0600); },
       "the status file is a FIFO (named pipe), not a status file", ""},
      {"garbage", [](const std::string& path) { WriteAll(path, std::string(256, 'x')); },
       "the file is not a status file (its bytes are not a status file's two records)", ""},
      {"a million bytes", [](const std::string& path) { WriteAll(path, std::string(1000000, '\0')); },
       "the status file holds 1000000 bytes, not 256: it is not a status file", ""},
      {"cut short", [](const std::string& path) { WriteAll(path, goodBytes.substr(0, 100)); },
       "the status file holds only 100 bytes (a first write that was cut short)", ""},
      {"a check value that fails", [](const std::string& path) {
         std::string b = goodBytes;
         b[5] ^= 1;
         WriteAll(path, b);
       }, "the status file's records do not match their check value (a write was cut short)", ""},
      {"replaced by another good file", [](const std::string& path) {
         WriteAll(path + ".new", goodBytes);
         std::filesystem::rename(path + ".new", path);
       }, "", "the status file was replaced by another file at 14:02:11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(p);
    WriteAll(p, good);
    ASSERT_EQ(Machine(m)["problem"], nullptr);
    // A file renamed over it takes its place as it stands; anything else
    // comes after the file is gone.
    if (c.notice.empty()) std::filesystem::remove_all(p);
    c.make(p);
    const json j = Machine(m);
    EXPECT_EQ(j["problem"], c.problem.empty() ? json(nullptr) : json(c.problem));
    if (!c.notice.empty()) {
      EXPECT_EQ(j["notice"], c.notice);
    }
    EXPECT_EQ(j["state"], c.problem.empty() ? "started" : "unknown");
  }
}

// --- the real server -------------------------------------------------------

class ServeProcessTest : public ServeMachinesTest {
 protected:
  void SetUp() override {
    ServeMachinesTest::SetUp();
    if (!std::filesystem::exists(std::string(KESTREL_BINARY_DIR) + "/kestrel-status")) {
      GTEST_SKIP() << "kestrel-status is not built";
    }
    host::SetFixedClock(nullptr);
    WriteAll(dir_.File("pat.dat"), "X1000Y2000;\r\nX2000Y2000;\r\n$\r\n");
    OpenStatusFile(StatusFile);
    PublishJobStart(StatusFile, dir_.File("pat.dat"));
    PublishProgress(StatusFile, 1);
  }
  // Until the server's JSON of machine 1 satisfies `done` (it looks at the
  // file every 20 ms); the last JSON seen.
  json WaitForMachine(int port, const std::function<bool(const json&)>& done) {
    json j;
    const auto deadline = serve_test::Clock::now() + std::chrono::seconds(20);
    do {
      const std::string body = serve_test::BodyOf(serve_test::Get(port, "/api/machines"));
      j = json::parse(body, nullptr, false);
      if (j.is_object() && done(j["machines"][0])) return j["machines"][0];
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (serve_test::Clock::now() < deadline);
    return j.is_object() ? j["machines"][0] : j;
  }
};

TEST_F(ServeProcessTest, HostileRequestsAreAnsweredAndTheServerGoesOn) {
  serve_test::Server server({"m1=" + StatusPath()});
  ASSERT_GT(server.port(), 0) << server.printed();
  const int port = server.port();
  EXPECT_NE(server.printed().find("kestrel-status: serving 1 machine at " + server.Url()), std::string::npos);
  WaitForMachine(port, [](const json& m) { return m["plate"]["available"] == true; });

  const std::string h = " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"the page", "GET /" + h, 200},
      {"the JSON", "GET /api/machines" + h, 200},
      {"the plate", "GET /machine/1/plate.svg" + h, 200},
      {"flashes to add", "GET /machine/1/flashes?from=0&to=1" + h, 200},
      {"HEAD", "HEAD /" + h, 200},
      {"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", 200},
      {"dot-dot", "GET /../../etc/passwd" + h, 404},
      {"dot-dot under a machine", "GET /machine/1/../../../etc/passwd" + h, 404},
      {"encoded dot-dot", "GET /machine/%2e%2e/plate.svg" + h, 404},
      {"encoded slash", "GET /machine/1%2Fplate.svg" + h, 404},
      {"a machine with a leading zero", "GET /machine/01/plate.svg" + h, 404},
      {"a machine that is not there", "GET /machine/2/plate.svg" + h, 404},
      {"machine 0", "GET /machine/0/plate.svg" + h, 404},
      {"a huge machine number", "GET /machine/99999999999999999999/plate.svg" + h, 404},
      {"a query on the plate", "GET /machine/1/plate.svg?x=../../f" + h, 400},
      {"flashes backwards", "GET /machine/1/flashes?from=2&to=1" + h, 400},
      {"flashes not numbers", "GET /machine/1/flashes?from=a&to=b" + h, 400},
      {"absolute form", "GET http://evil/" + h, 404},
      {"a long URL", "GET /" + std::string(3000, 'a') + h, 414},
      {"huge headers", "GET / HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(20000, 'b') + "\r\n\r\n", 431},
      {"POST", "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 405},
      {"DELETE", "DELETE /api/machines" + h, 405},
      // No request carries a body here, whatever its method.
      {"PUT with a body", "PUT /api/machines HTTP/1.1\r\nHost: t\r\nContent-Length: 4\r\n\r\nabcd", 413},
      {"GET with a body", "GET / HTTP/1.1\r\nHost: t\r\nContent-Length: 10\r\n\r\n0123456789", 413},
      {"garbage", "HELLO THERE\r\n\r\n", 400},
      {"binary", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + "\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string answer = serve_test::Ask(port, c.request);
    EXPECT_EQ(serve_test::StatusOf(answer), c.status) << answer.substr(0, 300);
  }
  // HEAD: the length of the page, without the page.
  const std::string head = serve_test::Ask(port, "HEAD /" + h);
  EXPECT_EQ(serve_test::BodyOf(head), "");
  EXPECT_NE(head.find("Content-Length: " + std::to_string(serve_test::BodyOf(serve_test::Get(port, "/")).size())),
            std::string::npos)
      << head;

  // A client that never finishes its request, and many that never send
  // one: the others are answered all the same, at once.
  serve_test::Connection slow(port);
  ASSERT_TRUE(slow.Send("GET / HTTP/1.1\r\nHost: t\r\nX-Slow: "));
  std::vector<serve_test::Connection> idle;
  for (int i = 0; i < 300; ++i) idle.emplace_back(port);
  std::vector<serve_test::Connection> streams;
  for (int i = 0; i < 50; ++i) {
    streams.emplace_back(port);
    streams.back().Send("GET /events HTTP/1.1\r\nHost: t\r\n\r\n");
  }
  for (int i = 0; i < 5; ++i) {
    const std::string answer = serve_test::Get(port, "/api/machines");
    ASSERT_EQ(serve_test::StatusOf(answer), 200);
    EXPECT_EQ(json::parse(serve_test::BodyOf(answer))["machines"][0]["exposures_done"], 1);
  }
  // Every event stream got the machines at once.
  for (serve_test::Connection& s : streams) {
    EXPECT_NE(s.Receive(std::chrono::seconds(10), "event: machines\ndata: {").find("event: machines\ndata: {"),
              std::string::npos);
  }
  // The writer's feature stays on beside all of it.
  PublishProgress(StatusFile, 2);
  EXPECT_TRUE(StatusFile.Active);
  EXPECT_EQ(WaitForMachine(port, [](const json& m) { return m["exposures_done"] == 2; })["exposures_done"], 2);

  // The status file replaced by what is not one: said on the panel.
  struct FileCase {
    const char* what;
    void (*make)(const std::string& path);
    std::string problem;
  };
  const FileCase files[] = {
      {"a FIFO", [](const std::string& path) { mkfifo(path.c_str(), 0600); },
       "the status file is a FIFO (named pipe), not a status file"},
      {"a directory", [](const std::string& path) { std::filesystem::create_directory(path); },
       "the status file is a directory, not a status file"},
      {"garbage", [](const std::string& path) { WriteAll(path, std::string(256, '\x7f')); },
       "the file is not a status file (its bytes are not a status file's two records)"},
      {"a million bytes", [](const std::string& path) { WriteAll(path, std::string(1000000, 'z')); },
       "the status file holds 1000000 bytes, not 256: it is not a status file"},
  };
  StatusFile.RecordFile.Close();
  StatusFile.Active = false;
  for (const FileCase& c : files) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(StatusPath());
    c.make(StatusPath());
    const json m = WaitForMachine(port, [&](const json& j) { return j["problem"] == c.problem; });
    EXPECT_EQ(m["problem"], c.problem);
    EXPECT_EQ(serve_test::StatusOf(serve_test::Get(port, "/")), 200);
  }
  // The slow client was never answered: it sent no whole request.
  EXPECT_EQ(slow.Receive(std::chrono::milliseconds(50)), "");
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_NE(server.printed().find("kestrel-status: stopped (SIGTERM)"), std::string::npos) << server.printed();
}

// Past the cap on open connections a client is told 503 at once, and the
// server serves again as connections close.
TEST_F(ServeProcessTest, PastTheConnectionCapAClientIsToldAtOnce) {
  serve_test::Server server({StatusPath()}, {"--poll", "20", "--max-connections", "8"});
  ASSERT_GT(server.port(), 0) << server.printed();
  {
    std::vector<serve_test::Connection> held;
    for (int i = 0; i < 8; ++i) held.emplace_back(server.port());
    // The server has taken them all once it refuses the next.
    std::string answer;
    for (int tries = 0; tries < 100 && serve_test::StatusOf(answer) != 503; ++tries) {
      answer = serve_test::Get(server.port(), "/api/machines");
    }
    EXPECT_EQ(serve_test::StatusOf(answer), 503) << answer;
  }
  std::string answer;
  for (int tries = 0; tries < 100 && serve_test::StatusOf(answer) != 200; ++tries) {
    answer = serve_test::Get(server.port(), "/api/machines");
  }
  EXPECT_EQ(serve_test::StatusOf(answer), 200);
}

TEST_F(ServeProcessTest, SigintEndsItCleanlyWithItsStreamsClosed) {
  serve_test::Server server({StatusPath()});
  ASSERT_GT(server.port(), 0);
  serve_test::Connection stream(server.port());
  stream.Send("GET /events HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_NE(stream.Receive(std::chrono::seconds(10), "data: ").find("data: "), std::string::npos);
  EXPECT_EQ(server.Stop(SIGINT), 0);
  EXPECT_NE(server.printed().find("kestrel-status: stopped (SIGINT)"), std::string::npos) << server.printed();
  stream.Receive(std::chrono::seconds(10));
  EXPECT_TRUE(stream.closed());
}

}  // namespace

#endif  // KESTREL_SERVE
