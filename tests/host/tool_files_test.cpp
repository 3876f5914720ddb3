// tool_files_test.cpp - the designer tools' files: what an output name
// leads to and how it is written, temporaries removed at every ending, and
// inputs read within a limit.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>

#include "host/tool_files.h"
#include "host/tool_files_testing.h"
#include "support/fifo_reader.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::FifoReader;
using test_support::TempDir;

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool Write(host::OutputFile& out, const std::string& text, std::string& error) {
  std::FILE* f = out.Open(error);
  if (f == nullptr) return false;
  std::fputs(text.c_str(), f);
  return out.Commit(error);
}

TEST(ToolOutput, EachKindOfNameIsWrittenWithoutDestroyingWhatItStandsFor) {
  TempDir dir("tool-output");
  ASSERT_TRUE(dir.ok());
  const struct Case {
    const char* name;
    void (*make)(const TempDir&);
    const char* output;    // -o
    const char* replaced;  // the regular file that must hold the output afterwards
  } cases[] = {
      {"a new name", [](const TempDir&) {}, "out", "out"},
      {"an existing file", [](const TempDir& d) { d.Write("out", "old"); }, "out", "out"},
      {"a link to a file", [](const TempDir& d) {
         d.Write("real", "old");
         fs::create_symlink("real", d.File("out"));
       }, "out", "real"},
      {"a chain of links", [](const TempDir& d) {
         fs::create_directory(d.File("sub"));
         d.Write("sub/real", "old");
         fs::create_symlink("sub/real", d.File("mid"));
         fs::create_symlink(d.File("mid"), d.File("out"));
       }, "out", "sub/real"},
      {"a dangling link", [](const TempDir& d) { fs::create_symlink("made", d.File("out")); }, "out", "made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d("tool-output-case");
    ASSERT_TRUE(d.ok());
    c.make(d);
    const bool link = fs::is_symlink(d.File(c.output));
    host::OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Resolve(d.File(c.output), error)) << error;
    EXPECT_FALSE(out.InPlace());
    ASSERT_TRUE(Write(out, "new", error)) << error;
    EXPECT_EQ(d.Read(c.replaced), "new");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(d.File(c.replaced))));
    EXPECT_EQ(fs::is_symlink(d.File(c.output)), link) << "the link stays a link";
    for (const std::string& e : Entries(d.Path())) EXPECT_EQ(e.find(".part"), std::string::npos) << e;
  }
}

TEST(ToolOutput, ReplacedFileKeepsItsMode) {
  TempDir d("tool-output-mode");
  ASSERT_TRUE(d.ok());
  d.Write("out", "old");
  fs::permissions(d.File("out"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  host::OutputFile out;
  std::string error;
  ASSERT_TRUE(out.Resolve(d.File("out"), error));
  ASSERT_TRUE(Write(out, "new", error)) << error;
  EXPECT_EQ(fs::status(d.File("out")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(ToolOutput, AFifoIsWrittenWhereItStands) {
  TempDir d("tool-output-fifo");
  ASSERT_TRUE(d.ok());
  ASSERT_EQ(mkfifo(d.File("pipe").c_str(), 0600), 0);
  ASSERT_EQ(symlink("pipe", d.File("link").c_str()), 0);
  for (const char* name : {"pipe", "link"}) {
    SCOPED_TRACE(name);
    host::OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Resolve(d.File(name), error)) << error;
    EXPECT_TRUE(out.InPlace());
    FifoReader reader(d.File("pipe"));
    ASSERT_TRUE(Write(out, "through the pipe", error)) << error;
    EXPECT_EQ(reader.Join(), "through the pipe");
    EXPECT_TRUE(fs::is_fifo(d.File("pipe")));
    EXPECT_EQ(Entries(d.Path()), (std::vector<std::string>{"link", "pipe"}));
  }
}

// A character device of the test's own (a twin of /dev/null and /dev/full,
// made where only the test's directory can suffer), when this user may make
// one.
TEST(ToolOutput, ADeviceIsWrittenInPlaceAndItsErrorsAreReported) {
  TempDir d("tool-output-dev");
  ASSERT_TRUE(d.ok());
  if (mknod(d.File("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
      mknod(d.File("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "no permission to make device nodes";
  }
  std::string error;
  host::OutputFile null;
  ASSERT_TRUE(null.Resolve(d.File("null"), error)) << error;
  EXPECT_TRUE(null.InPlace());
  EXPECT_TRUE(Write(null, "gone", error)) << error;
  host::OutputFile full;
  ASSERT_TRUE(full.Resolve(d.File("full"), error)) << error;
  EXPECT_FALSE(Write(full, "no room", error));
  EXPECT_EQ(error, std::strerror(ENOSPC));
  for (const char* name : {"null", "full"}) {
    struct stat st;
    ASSERT_EQ(lstat(d.File(name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << name << " was replaced";
  }
  EXPECT_EQ(Entries(d.Path()), (std::vector<std::string>{"full", "null"}));
}

TEST(ToolOutput, NamesThatCannotBeWrittenAreRefusedBeforeAnythingIsRead) {
  TempDir d("tool-output-bad");
  ASSERT_TRUE(d.ok());
  fs::create_directory(d.File("dir"));
  fs::create_symlink("loop2", d.File("loop1"));
  fs::create_symlink("loop1", d.File("loop2"));
  const struct {
    const char* name;
    const char* says;
  } cases[] = {
      {"dir", "is a directory"},
      {"loop1", "Too many levels of symbolic links"},
      {"none/out", "there is no directory"},
  };
  for (const auto& c : cases) {
    host::OutputFile out;
    std::string error;
    EXPECT_FALSE(out.Resolve(d.File(c.name), error)) << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
  }
}

TEST(ToolOutput, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  TempDir d("tool-output-fail");
  ASSERT_TRUE(d.ok());
  d.Write("out", "old");
  {
    host::OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Resolve(d.File("out"), error));
    std::FILE* f = out.Open(error);
    ASSERT_NE(f, nullptr);
    std::fputs("half", f);
    EXPECT_EQ(Entries(d.Path()).size(), 2u) << "the temporary beside it";
  }  // never committed
  EXPECT_EQ(Entries(d.Path()), (std::vector<std::string>{"out"}));
  EXPECT_EQ(d.Read("out"), "old");
}

// --- temporaries at a signal ---------------------------------------------------

[[noreturn]] void HoldTemporaryAndRaise(const std::string& near, int sig) {
  host::TemporaryFile t;
  std::string error;
  if (t.Create(near, 0600, true, error) == nullptr) _exit(90);
  if (sig == SIGSEGV) {
    // A store to a read-only page: a fault of the hardware, which no
    // sanitizer turns into an exit of its own before it happens.
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) _exit(93);
    *static_cast<volatile int*>(page) = 1;
  }
  raise(sig);
  _exit(91);  // the signal did not end the process
}

TEST(ToolTemporary, EveryEndingSignalRemovesItAndStillEndsTheProcess) {
  const int signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGXFSZ, SIGABRT};
  for (const int sig : signals) {
    SCOPED_TRACE(strsignal(sig));
    TempDir d("tool-temporary");
    ASSERT_TRUE(d.ok());
    EXPECT_EXIT(HoldTemporaryAndRaise(d.File("out"), sig), testing::KilledBySignal(sig), "");
    EXPECT_TRUE(Entries(d.Path()).empty());
  }
}

TEST(ToolTemporary, AFaultRemovesItAndIsStillAFault) {
  TempDir d("tool-temporary-fault");
  ASSERT_TRUE(d.ok());
  // The fault reaches the handler that was there before (the sanitizer's,
  // if any), which ends the process its own way.
  EXPECT_EXIT(HoldTemporaryAndRaise(d.File("out"), SIGSEGV),
              [](int status) { return !(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) >= 90)); },
              "");
  EXPECT_TRUE(Entries(d.Path()).empty());
}

TEST(ToolTemporary, AnIgnoredSignalStaysIgnored) {
  TempDir d("tool-temporary-nohup");
  ASSERT_TRUE(d.ok());
  EXPECT_EXIT(
      {
        signal(SIGHUP, SIG_IGN);
        host::TemporaryFile t;
        std::string error;
        if (t.Create(d.File("out"), 0600, true, error) == nullptr) _exit(90);
        raise(SIGHUP);
        _exit(access(t.Path().c_str(), F_OK) == 0 ? 0 : 92);
      },
      testing::ExitedWithCode(0), "");
  for (const std::string& e : Entries(d.Path())) std::filesystem::remove(d.File(e));
}

TEST(ToolTemporary, HandlersAreThereOnlyWhileATemporaryIs) {
  struct sigaction before = {}, during = {}, after = {};
  sigaction(SIGTERM, nullptr, &before);
  TempDir d("tool-temporary-handlers");
  ASSERT_TRUE(d.ok());
  {
    host::TemporaryFile t;
    std::string error;
    ASSERT_NE(t.Create(d.File("out"), 0600, true, error), nullptr);
    sigaction(SIGTERM, nullptr, &during);
  }
  sigaction(SIGTERM, nullptr, &after);
  EXPECT_NE(during.sa_sigaction, before.sa_sigaction);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  EXPECT_TRUE(Entries(d.Path()).empty());
}

// --- inputs ----------------------------------------------------------------------

bool StartsWithAb(const std::uint8_t* b, std::size_t n) { return n >= 2 && b[0] == 'a' && b[1] == 'b'; }

TEST(ToolInput, ReadWithinALimit) {
  TempDir d("tool-input");
  ASSERT_TRUE(d.ok());
  d.Write("small", "abcdef");
  d.Write("big", std::string(2000, 'a'));
  fs::create_directory(d.File("dir"));
  ASSERT_EQ(mkfifo(d.File("fifo").c_str(), 0600), 0);
  host::InputFile in;

  EXPECT_TRUE(host::ReadInputFile(d.File("small"), 1000, in, StartsWithAb, 2));
  EXPECT_EQ(std::string(in.bytes.begin(), in.bytes.end()), "abcdef");
  EXPECT_TRUE(in.regular);
  EXPECT_TRUE(in.identity.SameFile(host::IdentityOf(d.File("small"))));

  EXPECT_FALSE(host::ReadInputFile(d.File("big"), 1000, in));
  EXPECT_TRUE(in.too_big);
  EXPECT_EQ(in.size, 2000u);
  EXPECT_TRUE(in.bytes.empty());

  EXPECT_FALSE(host::ReadInputFile(d.File("dir"), 1000, in));
  EXPECT_EQ(in.error, "is a directory");
  EXPECT_FALSE(host::ReadInputFile(d.File("none"), 1000, in));
  EXPECT_NE(in.error.find("cannot open the file"), std::string::npos);

  // A stream past the limit, and one whose start is turned down at once.
  std::thread writer([&] {
    // The reader stops past the limit and closes its end, maybe before the
    // last chunk: that write then fails instead of ending the test (SIGPIPE).
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    std::FILE* f = std::fopen(d.File("fifo").c_str(), "wb");
    const std::string chunk(4096, 'a');
    for (int i = 0; i < 4 && f != nullptr; ++i) std::fwrite(chunk.data(), 1, chunk.size(), f);
    if (f != nullptr) std::fclose(f);
  });
  EXPECT_FALSE(host::ReadInputFile(d.File("fifo"), 10000, in));
  writer.join();
  EXPECT_TRUE(in.too_big);
  EXPECT_FALSE(in.regular);
  if (access("/dev/zero", R_OK) == 0) {
    EXPECT_TRUE(host::ReadInputFile("/dev/zero", 1u << 30, in, StartsWithAb, 2));
    EXPECT_EQ(in.bytes.size(), 2u) << "not read beyond its start";
  }
}

}  // namespace
