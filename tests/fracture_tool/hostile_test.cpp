// hostile_test.cpp - kestrel-fracture and kestrel-preview against what an
// unlucky user or a hostile layout brings: outputs that are not plain files,
// signals while writing, layouts too big for memory (the real program under
// a memory limit), names with control characters, extreme values.
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "check/pattern_check.h"
#include "host/tool_files_testing.h"
#include "kestrel-fracture/kestrel_fracture.h"
#include "kestrel-preview/kestrel_preview.h"
#include "layouts.h"
#include "support/fifo_reader.h"
#include "support/temp_dir.h"
#include "tools/tool_run.h"

#if defined(__SANITIZE_ADDRESS__)
#define KESTREL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTREL_TEST_ASAN 1
#endif
#endif

namespace {

namespace fs = std::filesystem;
using namespace fracture_tool_test;
using test_support::CrLfLines;
using test_support::TempDir;

ToolRun Fracture(std::vector<std::string> args) { return RunTool(KestrelFractureMain, "kestrel-fracture", std::move(args)); }
ToolRun Preview(std::vector<std::string> args) { return RunTool(KestrelPreviewMain, "kestrel-preview", std::move(args)); }

std::vector<std::string> Entries(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool IsCharDevice(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

const std::string Old = "an older pattern\r\n$\r\n";

// --- what -o names ------------------------------------------------------------

// Each case sets up the directory (in.gds and, for the preview, p.pat are
// there already), runs one tool and checks what -o named afterwards. Every
// case checks that the input is as it was and that no temporary is left.
TEST(HostileOutput, WhatANameStandsForIsWrittenNeverReplaced) {
  const bool devices = [] {
    TempDir probe("fracture-mknod");
    return probe.ok() && mknod(probe.File("n").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  }();
  const struct Case {
    const char* name;
    bool needs_devices;
    void (*setup)(const TempDir&);
    bool preview;                   // kestrel-preview on p.pat, else kestrel-fracture on in.gds
    std::vector<std::string> args;  // "@/x" is x in the directory
    int status;
    const char* says;               // on standard error, when it fails
    void (*after)(const TempDir&);
  } cases[] = {
      {"a FIFO is written through", false, [](const TempDir& d) { ASSERT_EQ(mkfifo(d.File("fifo").c_str(), 0600), 0); },
       false, {"-o", "@/fifo"}, 0, nullptr, [](const TempDir& d) { EXPECT_TRUE(fs::is_fifo(d.File("fifo"))); }},
      {"a link's target is replaced, the link kept", false,
       [](const TempDir& d) {
         d.Write("old.pat", Old);
         fs::create_symlink("old.pat", d.File("link.pat"));
       },
       false, {"-o", "@/link.pat"}, 0, nullptr,
       [](const TempDir& d) {
         EXPECT_TRUE(fs::is_symlink(d.File("link.pat")));
         EXPECT_EQ(CrLfLines(d.Read("old.pat")).at(0), "\" Pattern data written by kestrel-fracture");
       }},
      {"a twin of /dev/null takes the pattern and stays a device", true,
       [](const TempDir& d) { ASSERT_EQ(mknod(d.File("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); }, false,
       {"-o", "@/null"}, 0, nullptr, [](const TempDir& d) { EXPECT_TRUE(IsCharDevice(d.File("null"))); }},
      {"a twin of /dev/full says it is full and stays a device", true,
       [](const TempDir& d) { ASSERT_EQ(mknod(d.File("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0); }, false,
       {"-o", "@/full"}, 2, "No space left on device",
       [](const TempDir& d) { EXPECT_TRUE(IsCharDevice(d.File("full"))); }},
      {"the layout by a hard link", false, [](const TempDir& d) { fs::create_hard_link(d.File("in.gds"), d.File("hard")); },
       false, {"-o", "@/hard"}, 2, "names the layout itself", nullptr},
      {"preview: a FIFO as the picture", false,
       [](const TempDir& d) { ASSERT_EQ(mkfifo(d.File("fifo").c_str(), 0600), 0); }, true, {"-o", "@/fifo"}, 0,
       nullptr, [](const TempDir& d) { EXPECT_TRUE(fs::is_fifo(d.File("fifo"))); }},
      {"preview: a link's target replaced by the layout", false,
       [](const TempDir& d) {
         d.Write("old.gds", "old");
         fs::create_symlink("old.gds", d.File("link.gds"));
       },
       true, {"--gds", "@/link.gds"}, 0, nullptr,
       [](const TempDir& d) {
         EXPECT_TRUE(fs::is_symlink(d.File("link.gds")));
         EXPECT_NE(d.Read("old.gds"), "old");
       }},
      {"preview: -o naming the pattern", false, nullptr, true, {"-o", "@/p.pat"}, 2, "names the pattern file itself",
       nullptr},
      {"preview: --gds naming the pattern by a link", false,
       [](const TempDir& d) { fs::create_symlink("p.pat", d.File("p.lnk")); }, true, {"--gds", "@/p.lnk"}, 2,
       "names the pattern file itself", nullptr},
      {"preview: -o and --gds the same file", false, nullptr, true, {"-o", "@/x", "--gds", "@/x"}, 2,
       "-o and --gds name the same file", nullptr},
      {"preview: a twin of /dev/full", true,
       [](const TempDir& d) { ASSERT_EQ(mknod(d.File("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0); }, true,
       {"-o", "@/full"}, 2, "No space left on device",
       [](const TempDir& d) { EXPECT_TRUE(IsCharDevice(d.File("full"))); }},
  };
  const std::string layout = StandardCells();
  const std::string pattern = "X10000Y10000W100H100A0;\r\nX12000;\r\n$\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_devices && !devices) continue;
    TempDir dir("fracture-output");
    ASSERT_TRUE(dir.ok());
    dir.Write("in.gds", layout);
    dir.Write("p.pat", pattern);
    if (c.setup != nullptr) c.setup(dir);
    const std::vector<std::string> before = Entries(dir);
    std::vector<std::string> args = {dir.File(c.preview ? "p.pat" : "in.gds")};
    for (const std::string& a : c.args) args.push_back(a[0] == '@' ? dir.Path() + a.substr(1) : a);
    if (!c.preview) args.insert(args.end(), {"--layer", "3/0", "--mag", OnGrid});
    // A FIFO named by the case is read from a thread of its own.
    std::unique_ptr<test_support::FifoReader> reader;
    if (fs::is_fifo(dir.File("fifo"))) reader = std::make_unique<test_support::FifoReader>(dir.File("fifo"));
    const ToolRun run = c.preview ? Preview(args) : Fracture(args);
    const std::string through = reader ? reader->Join() : "";
    EXPECT_EQ(run.code, c.status) << run.err;
    if (c.says != nullptr) {
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    if (fs::is_fifo(dir.File("fifo")) && c.status == 0) {
      EXPECT_EQ(through.rfind(c.preview ? "<?xml" : "\" Pattern data", 0), 0u) << through.substr(0, 40);
    }
    EXPECT_EQ(Entries(dir), before) << "something was created or removed";
    EXPECT_EQ(dir.Read("in.gds"), layout);
    EXPECT_EQ(dir.Read("p.pat"), pattern);
    if (c.after != nullptr) c.after(dir);
  }
}

// --- signals while writing ----------------------------------------------------

int g_signal = 0;
void RaiseTheSignal() { raise(g_signal); }

// The tool in a child process, ended by the signal once its temporary is
// complete: the directory keeps the old pattern and nothing else.
TEST(HostileSignal, ASignalWhileWritingLeavesNoTemporary) {
  const std::string layout = StandardCells();
  for (const bool preview : {false, true}) {
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
      SCOPED_TRACE(std::string(preview ? "preview, " : "fracture, ") + strsignal(sig));
      TempDir dir("fracture-signal");
      ASSERT_TRUE(dir.ok());
      dir.Write("in.gds", layout);
      dir.Write("p.pat", "X10000Y10000W100H100A0;\r\n$\r\n");
      dir.Write("out", Old);
      const std::vector<std::string> before = Entries(dir);
      g_signal = sig;
      EXPECT_EXIT(
          {
            host::SetBeforeReplaceHook(RaiseTheSignal);
            const ToolRun run = preview ? Preview({dir.File("p.pat"), "-o", dir.File("out")})
                                        : Fracture({dir.File("in.gds"), "-o", dir.File("out"), "--layer", "3/0", "--mag", OnGrid});
            _exit(run.code + 100);
          },
          testing::KilledBySignal(sig), "");
      EXPECT_EQ(Entries(dir), before);
      EXPECT_EQ(dir.Read("out"), Old);
    }
  }
}

std::string Program(const char* name) { return std::string(KESTREL_BINARY_DIR) + "/" + name; }

struct ShellRun {
  int status = -1;  // as the shell gives it: 128 + N for a signal
  std::string err;
};

// One command line through sh, its standard error kept.
ShellRun Shell(const TempDir& dir, const std::string& line) {
  const std::string cmd = "{ (" + line + ") >'" + dir.File(".out") + "' 2>'" + dir.File(".err") + "'; echo $? >'" +
                          dir.File(".rc") + "'; } 2>/dev/null";
  ShellRun run;
  if (std::system(cmd.c_str()) != 0) return run;
  run.status = std::atoi(dir.Read(".rc").c_str());
  run.err = dir.Read(".err");
  for (const char* f : {".out", ".err", ".rc"}) fs::remove(dir.File(f));
  return run;
}

// The kernel's own signal in the middle of the write: a file size limit of
// one block, passed by the pattern's first kilobyte.
TEST(HostileSignal, TheRealProgramPastAFileSizeLimit) {
  if (!fs::exists(Program("kestrel-fracture"))) GTEST_SKIP() << "kestrel-fracture is not built";
  TempDir dir("fracture-xfsz");
  ASSERT_TRUE(dir.ok());
  dir.Write("in.gds", StandardCells(6, 10));
  dir.Write("out.pat", Old);
  const std::vector<std::string> before = Entries(dir);
  const ShellRun run = Shell(dir, "ulimit -f 1; exec '" + Program("kestrel-fracture") + "' '" + dir.File("in.gds") +
                                      "' -o '" + dir.File("out.pat") + "' --layer 3/0 --mag 2540");
  EXPECT_EQ(run.status, 128 + SIGXFSZ) << run.err;
  EXPECT_EQ(Entries(dir), before);
  EXPECT_EQ(dir.Read("out.pat"), Old);
}

// --- layouts too big for memory -------------------------------------------------

// The real program, each case under a memory limit it must not reach: the
// address space (ulimit -v), or with AddressSanitizer, which needs its large
// address space, its own resident-memory limit. Each case checks the exit
// status, the message, and that nothing was created or replaced.
TEST(HostileMemory, BigLayoutsAreRefusedUnderAMemoryLimitNeverAborted) {
  if (!fs::exists(Program("kestrel-fracture"))) GTEST_SKIP() << "kestrel-fracture is not built";
#ifdef KESTREL_TEST_ASAN
  const bool asan = true;
  const std::string limit = "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=3000\"; ";
#else
  const bool asan = false;
  const std::string limit = "ulimit -v 3000000; ";
#endif
  const struct Case {
    const char* name;
    std::string layout;  // written as in.gds unless empty
    std::string input;   // the layout argument ("@/x" in the directory)
    std::string args;
    const char* pre;     // a shell command before the program, with its pipe
    bool needs_ulimit;   // the limit itself is what the case needs
    int status;
    std::vector<const char*> says;
  } cases[] = {
      {"an AREF bomb", ArefBomb(), "@/in.gds", "", "", false, 2,
       {"cell TOP on layers 1/0 flattens to 99990000 polygons of up to 399960000 vertices",
        "more than the budget of"}},
      {"a polygon of 8190 vertices in a 100 x 100 array", BigPolygonArray(), "@/in.gds", "", "", false, 2,
       {"flattens to 10000 polygons of up to 81900000 vertices", "more than the budget of"}},
      {"the same allowed more than the limit holds", BigPolygonArray(), "@/in.gds", "--max-memory 1T",
       "ulimit -v 1000000; ", true, 2,
       {"out of memory below the budget of 1 TiB (--max-memory)"}},
      {"/dev/zero", "", "/dev/zero", "", "", false, 2, {"/dev/zero: offset 0: not a GDSII stream"}},
      {"a directory", "", "@", "", "", false, 2, {": is a directory"}},
      {"a sparse file of 64 GiB", "", "@/sparse.gds", "", "truncate -s 64G '@/sparse.gds' && ", false, 2,
       {"a layout of 68719476736 bytes: reading it needs more than the memory budget"}},
      {"an endless stream", "", "/dev/stdin", "--max-memory 200M",
       "{ printf '\\000\\006\\000\\002\\002\\130'; head -c 50000000 /dev/zero; } | ", false, 2,
       {"/dev/stdin: a stream of more than", "bytes: reading it needs more than the memory budget of 200 MiB"}},
      {"an endless stream as -", "", "-", "--max-memory 200M",
       "{ printf '\\000\\006\\000\\002\\002\\130'; head -c 50000000 /dev/zero; } | ", false, 2,
       {"standard input: a stream of more than", "bytes: reading it needs more than the memory budget of 200 MiB"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_ulimit && asan) continue;
    for (const bool existing : {false, true}) {
      TempDir dir("fracture-memory");
      ASSERT_TRUE(dir.ok());
      auto here = [&](std::string s) {
        for (std::size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, dir.Path());
        return s;
      };
      if (!c.layout.empty()) dir.Write("in.gds", c.layout);
      if (existing) dir.Write("out.pat", Old);
      const std::string pre = here(c.pre);
      std::vector<std::string> before = Entries(dir);
      if (pre.find("truncate") != std::string::npos) before.push_back("sparse.gds");
      std::sort(before.begin(), before.end());
      const ShellRun run = Shell(dir, limit + pre + "'" + Program("kestrel-fracture") + "' '" + here(c.input) +
                                          "' -o '" + dir.File("out.pat") + "' " + c.args);
      EXPECT_EQ(run.status, c.status) << run.err;
      for (const char* s : c.says) EXPECT_NE(run.err.find(s), std::string::npos) << s << "\n" << run.err;
      EXPECT_EQ(Entries(dir), before) << run.err;
      if (existing) {
        EXPECT_EQ(dir.Read("out.pat"), Old);
      }
    }
  }
}

// --- names ------------------------------------------------------------------------

bool HasControlBytes(const std::string& s, const std::string& allowed) {
  return std::any_of(s.begin(), s.end(), [&](char ch) {
    const unsigned char u = static_cast<unsigned char>(ch);
    return (u < 0x20 || u == 0x7f) && allowed.find(ch) == std::string::npos;
  });
}

TEST(HostileNames, ControlCharactersOfALayoutAreShownEscaped) {
  TempDir dir("fracture-names");
  ASSERT_TRUE(dir.ok());
  // A top cell whose name would end the header line and start a record.
  const std::string top = "TOP\r\nX20000Y20000W400H400A0;\r\n\x1b]0;owned\x07";
  const std::string shown = "TOP\\x0d\\x0aX20000Y20000W400H400A0;\\x0d\\x0a\\x1b]0;owned\\x07";
  dir.Write("in.gds", HostileNames(top));
  dir.Write("plain.gds", HostileNames("TOP"));

  const ToolRun choose = Fracture({dir.File("in.gds"), "-o", dir.File("out.pat"), "--mag", OnGrid});
  EXPECT_EQ(choose.code, 2);
  EXPECT_NE(choose.err.find(shown), std::string::npos) << choose.err;
  EXPECT_NE(choose.err.find("OTHER\\x07"), std::string::npos) << choose.err;
  EXPECT_FALSE(HasControlBytes(choose.err, "\n")) << choose.err;

  // The cell given back as it was listed.
  const ToolRun run = Fracture({dir.File("in.gds"), "-o", dir.File("out.pat"), "--mag", OnGrid, "--cell", shown});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_FALSE(HasControlBytes(run.err, "\n")) << run.err;
  EXPECT_NE(run.err.find("cell:               " + shown), std::string::npos) << run.err;
  const ToolRun plain = Fracture({dir.File("plain.gds"), "-o", dir.File("plain.pat"), "--mag", OnGrid, "--cell", "TOP"});
  ASSERT_EQ(plain.code, 0) << plain.err;

  const std::string pattern = dir.Read("out.pat");
  EXPECT_FALSE(HasControlBytes(pattern, "\r\n"));
  const std::vector<std::string> lines = CrLfLines(pattern), plainLines = CrLfLines(dir.Read("plain.pat"));
  EXPECT_EQ(lines.at(2), "\" Cell: " + shown);
  ASSERT_EQ(lines.size(), plainLines.size()) << "the name put lines into the file";
  for (std::size_t i = 3; i < lines.size(); ++i) EXPECT_EQ(lines[i], plainLines[i]) << i;

  // The job loop reads the same flashes from both.
  CheckOptions o;
  o.File = dir.File("out.pat");
  const CheckResult checked = RunPatternCheck(o, CheckOutput{});
  o.File = dir.File("plain.pat");
  const CheckResult plainChecked = RunPatternCheck(o, CheckOutput{});
  EXPECT_EQ(checked.FormatErrors, 0);
  EXPECT_EQ(checked.Exposures, plainChecked.Exposures);

  // A file name with a line end in it.
  fs::copy_file(dir.File("plain.gds"), dir.File("a\r\nX0;.gds"));
  const ToolRun named = Fracture({dir.File("a\r\nX0;.gds"), "-o", dir.File("named.pat"), "--mag", OnGrid, "--cell", "TOP"});
  ASSERT_EQ(named.code, 0) << named.err;
  EXPECT_EQ(CrLfLines(dir.Read("named.pat")).at(1), "\" Source: a\\x0d\\x0aX0;.gds");
}

// --- extreme values -----------------------------------------------------------------

// A square over the whole 32-bit range: the merge's winding is taken from the
// exact area (the polygon library's own 64-bit sum overflows under the
// sanitizers).
TEST(HostileValues, ALayoutSpanningTheFullRangeConverts) {
  TempDir dir("fracture-span");
  ASSERT_TRUE(dir.ok());
  dir.Write("in.gds", FullRangeSquare());
  const ToolRun run = Fracture({dir.File("in.gds"), "-o", dir.File("out.pat"), "--mag", "0.02"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("extent on stage:    X 0.30900 to 3.69100, Y 0.30900 to 3.69100 inches"), std::string::npos)
      << run.err;
  const ToolRun verify = Fracture({"--verify", dir.File("out.pat"), dir.File("in.gds"), "--mag", "0.02"});
  EXPECT_EQ(verify.code, 0) << verify.out;
}

// The same range through the steps and the turned flashes, a square and a
// triangle: converted and verified (within 3 counts: the steps cut the
// triangle's sharp tips), with no overflow on the way.
TEST(HostileValues, TheFullRangeThroughStepsAndTurnedFlashes) {
  TempDir dir("fracture-span-modes");
  ASSERT_TRUE(dir.ok());
  dir.Write("square.gds", FullRangeSquare());
  dir.Write("triangle.gds", FullRangeTriangle());
  const std::vector<std::string> modes[] = {{"--staircase", "2"}, {"--angles", "1"}};
  for (const char* layout : {"square.gds", "triangle.gds"}) {
    for (const std::vector<std::string>& mode : modes) {
      SCOPED_TRACE(std::string(layout) + " " + mode[0]);
      std::vector<std::string> args = {dir.File(layout), "-o", dir.File("out.pat"), "--mag", "0.002"};
      args.insert(args.end(), mode.begin(), mode.end());
      const ToolRun run = Fracture(args);
      ASSERT_EQ(run.code, 0) << run.err;
      args = {"--verify", dir.File("out.pat"), dir.File(layout), "--mag", "0.002", "--angles", "3"};
      const ToolRun verify = Fracture(args);
      EXPECT_EQ(verify.code, 0) << verify.out;
    }
  }
}

}  // namespace
