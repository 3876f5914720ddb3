// status_page_test.cpp - the page of kestrel-status --serve as a browser
// shows it: Debian's chromium, headless, reads the rendered page while a job
// runs in virtual time in this process and the real server reads its status
// file. The job is held at chosen exposures while the page is read, so each
// state is seen for certain; the page is loaded once and never reloaded.
#ifdef KESTREL_SERVE

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/job.h"
#include "app/session.h"
#include "host/pc.h"
#include "records/status_file_testing.h"
#include "serve_fixture.h"
#include "state/job_state.h"
#include "support/chromium.h"

namespace {

using nlohmann::json;
using test_support::Chromium;

constexpr int Records = 30;
const std::string Panel = "document.querySelector('#machine-1')";

std::string Pattern() {
  std::string data;
  for (int i = 0; i < Records; ++i) {
    data += "X" + std::to_string(2000 + 600 * i) + "Y" + std::to_string(3000 + 400 * (i % 4)) + "W" +
            std::to_string(100 + 20 * (i % 5)) + "H200;\r\n";
  }
  return data + "$\r\n";
}

// The panel's text as rendered, and the flashes its plate shows filled.
std::string PanelText(Chromium& b) {
  const json v = b.Evaluate(Panel + " ? " + Panel + ".innerText : ''");
  return v.is_string() ? v.get<std::string>() : "";
}
const std::string FilledFlashes =
    "[..." + Panel + ".querySelectorAll('g.made path')].map(p => (p.getAttribute('d').match(/z/g) || []).length)"
    ".reduce((a, b) => a + b, 0)";

Chromium* browser = nullptr;
std::vector<int> heldAt;             // exposures made when the job is held to look
std::vector<std::uint64_t> periodsAt;  // the job's timer periods then

void SeeTheJobSoFar() {
  const int made = Counters.ExposuresMade;
  periodsAt.push_back(host::TimerPeriods());
  if (std::find(heldAt.begin(), heldAt.end(), made) == heldAt.end()) return;
  SCOPED_TRACE(made);
  const std::string counts = std::to_string(made) + " of " + std::to_string(Records) + " exposures made";
  const json text = browser->WaitFor(Panel + ".innerText", [&](const json& v) {
    return v.is_string() && v.get<std::string>().find(counts) != std::string::npos;
  });
  EXPECT_NE(PanelText(*browser).find(counts), std::string::npos) << PanelText(*browser);
  EXPECT_NE(PanelText(*browser).find("\nrunning\n"), std::string::npos) << PanelText(*browser);
  EXPECT_NE(PanelText(*browser).find("about 0:"), std::string::npos) << PanelText(*browser);
  const json filled = browser->WaitFor(FilledFlashes, [&](const json& v) { return v == made; });
  EXPECT_EQ(filled, made);
}

void WaitForState(Chromium& b, const std::string& state, int made) {
  const std::string counts = std::to_string(made) + " of " + std::to_string(Records) + " exposures made";
  b.WaitFor(Panel + ".innerText", [&](const json& v) {
    return v.is_string() && v.get<std::string>().find("\n" + state + "\n") != std::string::npos &&
           v.get<std::string>().find(counts) != std::string::npos;
  });
  const std::string text = PanelText(b);
  EXPECT_NE(text.find("\n" + state + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find(counts), std::string::npos) << text;
  EXPECT_EQ(b.WaitFor(FilledFlashes, [&](const json& v) { return v == made; }), made);
}

// Puts back what the test changed for its sessions, however it ends.
struct SessionSettings {
  ~SessionSettings() {
    JobMachineUsed.TargetsLoaded = nullptr;
    SetNetworkTestOverride(false);
    SessionClockFixed = true;
    browser = nullptr;
  }
};

TEST(StatusPage, AJobAsTheBrowserShowsIt) {
  std::string why;
  if (Chromium::Program(why).empty()) GTEST_SKIP() << why;
  if (!std::filesystem::exists(std::string(KESTREL_BINARY_DIR) + "/kestrel-status")) {
    GTEST_SKIP() << "kestrel-status is not built";
  }
  TempDir job;
  job.Write("pat.dat", Pattern());
  const std::string net = job.Path() + "/";
  // A name with markup in it: shown as it is, never taken as markup.
  const std::string name = "<script>alert(1)<script> m1 & \"the left one\"";
  serve_test::Server server({name + "=" + job.File("KSL_1600.NET")});
  ASSERT_GT(server.port(), 0) << server.printed();
  Chromium b;
  SessionSettings restore;
  std::string error;
  ASSERT_TRUE(b.Open(server.Url(), 900, 1000, error)) << error;
  browser = &b;
  EXPECT_EQ(b.WaitFor(Panel + " && " + Panel + ".querySelector('h2').textContent",
                      [&](const json& v) { return v == name; }),
            name);
  EXPECT_EQ(b.Evaluate(Panel + ".querySelector('script') === null"), true);

  // The first job, held at exposures 5 and 18 while the page is read: the
  // progress rises, the plate fills; then it ends, complete.
  SetNetworkTestOverride(true);
  SessionClockFixed = false;  // the server reads the job's stamps at the real time
  heldAt = {5, 18};
  periodsAt.clear();
  JobMachineUsed.TargetsLoaded = SeeTheJobSoFar;
  RunSession(job, "  Fpat.dat\rEP", {}, "", net);
  JobMachineUsed.TargetsLoaded = nullptr;
  WaitForState(b, "ended: complete", Records);
  const std::string shot = b.Screenshot();
  std::ofstream(std::string(KESTREL_BINARY_DIR) + "/status-page.png", std::ios::binary) << shot;
  EXPECT_GT(shot.size(), 1000u);
  ASSERT_EQ(periodsAt.size(), static_cast<std::size_t>(Records));

  // The second job, ended by ^C half-way: the page says so, and the plate
  // shows the flashes that job made.
  heldAt = {};
  const std::uint64_t halfWay = periodsAt[Records / 2];
  JobMachineUsed.TargetsLoaded = SeeTheJobSoFar;
  periodsAt.clear();
  SessionResult r = RunSession(job, "  Fpat.dat\rEP", {{halfWay, "\x03"}}, "", net);
  JobMachineUsed.TargetsLoaded = nullptr;
  SetNetworkTestOverride(false);
  SessionClockFixed = true;
  const int made = static_cast<int>(periodsAt.size());  // the targets loaded are the exposures made
  ASSERT_GT(made, 0) << r.atBreak;
  ASSERT_LT(made, Records) << r.atBreak;
  WaitForState(b, "ended by ^C", made);

  // At a phone's width the panel still fits: nothing to scroll sideways.
  b.Resize(360, 740, true);
  EXPECT_EQ(b.WaitFor("document.documentElement.scrollWidth <= window.innerWidth && window.innerWidth === 360",
                      [](const json& v) { return v == true; }),
            true);
  EXPECT_NE(PanelText(b).find("ended by ^C"), std::string::npos);
  browser = nullptr;
}

}  // namespace

#endif  // KESTREL_SERVE
