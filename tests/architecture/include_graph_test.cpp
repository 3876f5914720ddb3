// include_graph_test.cpp - the house's rule on the real tree, and the check
// itself on small planted trees that break it.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "architecture/include_graph.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Puts each finding on its own line, so a failed expectation prints all the broken rules at once.
std::string Joined(const arch::Findings& findings) {
  std::string s;
  for (const std::string& f : findings) s += f + "\n";
  return s;
}

// Holds the real source tree to the rule. A new room under src/ fails here until it is given a
// floor in the Floors map.
TEST(IncludeGraph, TheSourceTreeKeepsTheFloors) {
  const arch::Findings findings = arch::CheckIncludeGraph(KESTREL_SOURCE_DIR);
  EXPECT_TRUE(findings.empty()) << Joined(findings);
}

// A tree of small files made for one test.
class PlantedTree : public ::testing::Test {
 protected:
  // The parent folders are made first because an ofstream does not create them. The stream is a
  // temporary that closes at the end of its statement, so the text is on disk before Check reads
  // it.
  void Write(const std::string& relative, const std::string& text) {
    const fs::path p = fs::path(root_->Path()) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  arch::Findings Check() { return arch::CheckIncludeGraph(root_->Path()); }
  // Gives the next case an empty root, so files planted by an earlier case cannot add findings to
  // it.
  void Fresh() { root_ = std::make_unique<test_support::TempDir>("arch"); }
  std::unique_ptr<test_support::TempDir> root_ = std::make_unique<test_support::TempDir>("arch");
};

TEST_F(PlantedTree, DownwardIncludesPass) {
  Write("src/state/job_state.h", "#include \"host/str.h\"\n#include <atomic>\n");
  Write("src/motion/tick.cpp", "#include \"motion/tick.h\"\n#include \"console/regions.h\"\n");
  Write("src/host/terminal.cpp", "#include <termios.h>\n");
  Write("tools/kestrel-check/main.cpp", "#include \"kestrel-check/kestrel_check.h\"\n#include \"app/job.h\"\n");
  Write("tools/kestrel-status/serve/serve.cpp", "#include \"kestrel-status/serve/serve.h\"\n");
  Write("src/fracture/order.cpp", "#include \"motion/move_cost.h\"\n");
  Write("src/check/pattern_check.cpp", "#include \"fracture/flashes.h\"\n");
  EXPECT_TRUE(Check().empty()) << Joined(Check());
}

TEST_F(PlantedTree, EveryBrokenRuleIsNamed) {
  struct Case {
    const char* file;
    const char* text;
    const char* finding;  // part of the one finding
  };
  const Case cases[] = {
      {"src/console/errors.cpp", "#include \"app/job_state.h\"\n", "src/console/errors.cpp: includes \"app/job_state.h\""},
      {"src/motion/aperture.cpp", "#include \"datafile/record.h\"\n", "(datafile, floor 3) from motion (floor 3)"},
      {"src/title/label.cpp", "#include \"records/job_log.h\"\n", "(records, floor 4) from title (floor 4)"},
      {"src/datafile/reader.cpp", "#include <unistd.h>\n", "<unistd.h>, which only src/host may use"},
      {"src/console/regions.cpp", "#include <term.h>\n", "<term.h>, which only src/host may use"},
      {"src/app/job.cpp", "#include \"kestrel-check/kestrel_check.h\"\n", "not a room of src/"},
      {"src/annex/extra.cpp", "#include \"host/str.h\"\n", "room \"annex\" has no floor"},
      {"tools/kestrel-fracture/kestrel_fracture.cpp", "#include \"kestrel-preview/kestrel_preview.h\"\n",
       "tools/kestrel-fracture/kestrel_fracture.cpp: includes \"kestrel-preview/kestrel_preview.h\", which is "
       "neither kestrel-fracture's own nor a room of src/"},
      {"tools/kestrel-status/main.cpp", "#include \"serve/serve.h\"\n", "neither kestrel-status's own"},
      // The converter's geometry stands below the checker and the program.
      {"src/fracture/order.cpp", "#include \"check/pattern_check.h\"\n", "(check, floor 6) from fracture (floor 4)"},
      {"src/fracture/verify.cpp", "#include \"app/command_prompt.h\"\n", "(app, floor 5) from fracture (floor 4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Fresh();
    Write(c.file, c.text);
    const arch::Findings findings = Check();
    ASSERT_EQ(findings.size(), 1u) << Joined(findings);
    EXPECT_NE(findings[0].find(c.finding), std::string::npos) << findings[0];
  }
}

// Neither header includes the other; the circle appears because a .cpp and its .h are folded into
// one module. Both modules lie in motion, so the floor rule is silent and the one finding comes
// from the circle search, which starts at axis_registers and meets it again through status_panel.
TEST_F(PlantedTree, ACircleBetweenTwoFilesOfARoomIsFound) {
  Write("src/motion/axis_registers.h", "#pragma once\n");
  Write("src/motion/axis_registers.cpp", "#include \"motion/status_panel.h\"\n");
  Write("src/motion/status_panel.h", "#pragma once\n");
  Write("src/motion/status_panel.cpp", "#include \"motion/axis_registers.h\"\n");
  const arch::Findings findings = Check();
  ASSERT_EQ(findings.size(), 1u) << Joined(findings);
  EXPECT_NE(findings[0].find("include circle"), std::string::npos) << findings[0];
  EXPECT_NE(findings[0].find("motion/axis_registers"), std::string::npos);
  EXPECT_NE(findings[0].find("motion/status_panel"), std::string::npos);
}

}  // namespace
