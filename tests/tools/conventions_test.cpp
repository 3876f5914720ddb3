// conventions_test.cpp - every program's command line as a shell user meets
// it, the built programs run from bash: --help and --version on standard
// output, a wrong option answered by its usage lines on standard error, "-"
// as the data file read from a pipe and "-o -" written to standard output.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using test_support::TempDir;

const std::string Binary = KESTREL_BINARY_DIR;

struct Shell {
  int code = -1;
  std::string out, err;
};

// `command` in bash in `dir`, with the build's programs on the PATH.
Shell InShell(const TempDir& dir, const std::string& command) {
  const std::string script = dir.File(".run.sh");
  test_support::WriteAll(script, "cd '" + dir.Path() + "' && PATH='" + Binary + "':\"$PATH\" && " + command + "\n");
  const int status = std::system(("bash '" + script + "' >'" + dir.File(".out") + "' 2>'" + dir.File(".err") + "'").c_str());
  Shell r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = dir.Read(".out");
  r.err = dir.Read(".err");
  return r;
}

const std::string Pads = "\"Pads, row 1\r\nX10000Y20000W400H400;X12000;\r\nX14000H1300;\r\nx15000;\r\n";

struct Program {
  const char* name;
  const char* version;  // the whole --version line
};

std::vector<Program> Programs() {
  std::vector<Program> p = {
      {"kestrel", "Ver 3.2D Mar 1997"},  // the machine's own V command line
      {"kestrel-check", "kestrel-check (KESTREL) Ver 3.2D Mar 1997"},
      {"kestrel-preview", "kestrel-preview (KESTREL) Ver 3.2D Mar 1997"},
      {"kestrel-status", "kestrel-status (KESTREL) Ver 3.2D Mar 1997"},
  };
  // The converter is built only where Boost.Polygon is.
  if (std::filesystem::exists(Binary + "/kestrel-fracture")) {
    p.push_back({"kestrel-fracture", "kestrel-fracture (KESTREL) Ver 3.2D Mar 1997"});
  }
  return p;
}

TEST(Conventions, HelpVersionAndAWrongOptionTheSameInEveryProgram) {
  TempDir dir("conventions");
  ASSERT_TRUE(dir.ok());
  for (const Program& p : Programs()) {
    SCOPED_TRACE(p.name);
    const std::string name = p.name;
    const Shell help = InShell(dir, name + " --help");
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind("Usage: " + name + " ", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    const std::size_t blank = help.out.find("\n\n");
    ASSERT_NE(blank, std::string::npos) << "the usage lines end at a blank line\n" << help.out;
    const std::string usage = help.out.substr(0, blank + 1);
    EXPECT_NE(usage.find(name + " --help"), std::string::npos) << usage;
    EXPECT_NE(usage.find("--version"), std::string::npos) << usage;

    const Shell version = InShell(dir, name + " --version");
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, std::string(p.version) + "\n");
    EXPECT_EQ(version.err, "");

    // The usage lines, not the whole help.
    const Shell wrong = InShell(dir, name + " --no-such-option");
    EXPECT_EQ(wrong.code, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err, name + ": unknown option --no-such-option\n" + usage + "Try '" + name +
                             " --help' for more information.\n");

    // A help that cannot be written is not a success.
    const Shell full = InShell(dir, name + " --help >/dev/full");
    EXPECT_EQ(full.code, 2);
    EXPECT_EQ(full.err, name + ": could not write the help: No space left on device\n");
  }
}

// Every command-line mistake of a tool gets the same answer as an unknown option.
TEST(Conventions, ACommandLineMistakeIsAnsweredWithTheUsageLines) {
  TempDir dir("conventions");
  ASSERT_TRUE(dir.ok());
  dir.Write("pads.dat", Pads);
  const struct {
    const char* command;
    const char* says;
  } cases[] = {
      {"kestrel-check", "kestrel-check: no data file given"},
      {"kestrel-check --range 9 pads.dat", "kestrel-check: --range wants a percentage 0..5, not \"9\""},
      {"kestrel-check - pads.dat -", "kestrel-check: - (standard input) given more than once"},
      {"kestrel-preview pads.dat", "kestrel-preview: no output file given (-o OUT.svg)"},
      {"kestrel-preview pads.dat -o - --gds -", "kestrel-preview: -o - and --gds - both name standard output"},
      {"kestrel-preview pads.dat --gds f.gds --gds-frame plate",
       "kestrel-preview: --gds-frame wants layout or stage, not \"plate\""},
      {"kestrel-preview pads.dat -o f.svg --gds-frame stage", "kestrel-preview: --gds-frame goes with --gds OUT.gds"},
      {"kestrel-status a b", "kestrel-status: more than one FILE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const Shell r = InShell(dir, c.command);
    const std::string program = std::string(c.command).substr(0, std::string(c.command).find(' '));
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(std::string(c.says) + "\nUsage: " + program + " ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\nTry '" + program + " --help' for more information.\n"), std::string::npos) << r.err;
  }
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// "-" reads a pipe: the job runs on what came through it as on the file, and
// messages call it standard input.
TEST(Conventions, DashIsStandardInput) {
  TempDir dir("conventions");
  ASSERT_TRUE(dir.ok());
  dir.Write("pads.dat", Pads);
  const struct {
    const char* options;
  } cases[] = {{""}, {"--summary"}, {"--time --records"}, {"--mirror --offset 0.5,-0.25 --summary"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const Shell file = InShell(dir, std::string("kestrel-check ") + c.options + " pads.dat");
    const Shell piped = InShell(dir, std::string("cat pads.dat | kestrel-check ") + c.options + " -");
    EXPECT_EQ(piped.code, file.code);
    EXPECT_EQ(file.code, 1);
    EXPECT_EQ(piped.out, Replaced(file.out, "pads.dat", "standard input"));
    EXPECT_EQ(piped.err, file.err);
  }
  // Among other files, under its own header.
  const Shell several = InShell(dir, "cat pads.dat | kestrel-check --summary pads.dat -");
  EXPECT_EQ(several.code, 1);
  EXPECT_NE(several.out.find("\n==> standard input <==\nstandard input:3: error: H-axis data"), std::string::npos)
      << several.out;

  // The picture names it in its legend; nothing else differs.
  ASSERT_EQ(InShell(dir, "kestrel-preview pads.dat -o file.svg").code, 1);
  const Shell preview = InShell(dir, "cat pads.dat | kestrel-preview - -o piped.svg");
  EXPECT_EQ(preview.code, 1);
  EXPECT_EQ(preview.out, "piped.svg: 3 exposures in 2 aperture groups, 4 format errors\n");
  EXPECT_EQ(dir.Read("piped.svg"), Replaced(dir.Read("file.svg"), ">pads.dat<", ">standard input<"));

  // A closed standard input is an error, not an empty file.
  const Shell closed = InShell(dir, "kestrel-check - <&-");
  EXPECT_EQ(closed.code, 2);
  EXPECT_EQ(closed.out, "");
  EXPECT_EQ(closed.err, "kestrel-check: cannot read standard input: Bad file descriptor\n");
  const Shell nowhere = InShell(dir, "TMPDIR=none kestrel-preview - -o x.svg <pads.dat");
  EXPECT_EQ(nowhere.code, 2);
  EXPECT_EQ(nowhere.err,
            "kestrel-preview: cannot copy standard input to a temporary file in none: No such file or directory\n");
  EXPECT_FALSE(dir.Exists("x.svg"));
}

// A GDSII stream with the time stamps of its library and cells blanked.
std::string WithoutTimeStamps(std::string stream) {
  for (std::size_t at = 0; at + 4 <= stream.size();) {
    const std::size_t length = static_cast<unsigned char>(stream[at]) * 256u + static_cast<unsigned char>(stream[at + 1]);
    if (length < 4 || at + length > stream.size()) break;
    const int type = static_cast<unsigned char>(stream[at + 2]);
    if (type == 0x01 || type == 0x05) stream.replace(at + 4, length - 4, length - 4, '\0');  // BGNLIB, BGNSTR
    at += length;
  }
  return stream;
}

// "-o -" and "--gds -" write to standard output; the line saying what was
// written then goes to standard error, so the picture stays whole.
TEST(Conventions, DashOutputIsStandardOutput) {
  TempDir dir("conventions");
  ASSERT_TRUE(dir.ok());
  dir.Write("pads.dat", Pads);
  ASSERT_EQ(InShell(dir, "kestrel-preview pads.dat -o file.svg --gds file.gds").code, 1);

  const Shell svg = InShell(dir, "kestrel-preview pads.dat -o -");
  EXPECT_EQ(svg.code, 1);
  EXPECT_EQ(svg.out, dir.Read("file.svg"));
  EXPECT_EQ(svg.err, "kestrel-preview: standard output: 3 exposures in 2 aperture groups, 4 format errors\n");
  EXPECT_FALSE(dir.Exists("-"));

  const Shell gds = InShell(dir, "kestrel-preview pads.dat --gds - -o also.svg");
  EXPECT_EQ(gds.code, 1);
  EXPECT_EQ(WithoutTimeStamps(gds.out), WithoutTimeStamps(dir.Read("file.gds")));
  EXPECT_EQ(gds.err,
            "kestrel-preview: standard output: 3 flashes as GDSII in the stage's frame (half counts): pads.dat has "
            "no header of kestrel-fracture\n"
            "kestrel-preview: also.svg: 3 exposures in 2 aperture groups, 4 format errors\n");
  EXPECT_EQ(dir.Read("also.svg"), dir.Read("file.svg"));

  // Both ends at once: from a pipe to a pipe.
  const Shell through = InShell(dir, "cat pads.dat | kestrel-preview --fit - -o - | grep -c '<svg '");
  EXPECT_EQ(through.out, "1\n");
  EXPECT_EQ(through.err, "kestrel-preview: standard output: 3 exposures in 2 aperture groups, 4 format errors\n");
}

}  // namespace
