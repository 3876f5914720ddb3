// dos_system_test.cpp - errno to DOS codes, environment, the command
// interpreter and the clock.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dos_fixture.h"
#include "host/console.h"
#include "host/dos.h"
#include "host/dos_testing.h"
#include "support/scoped_env.h"

namespace {

// Each row gives an errno, whether the failed call was writing, and the DOS code expected for it.
// The flag decides the result where one errno has two meanings: EIO gives 30 on a read but 29 on a
// write.
TEST(DosCode, FromErrno) {
  struct Case {
    int err;
    bool writing;
    int code;
  };
  const Case cases[] = {
      {0, false, 0},          {ENOENT, false, 2},  {ENOTDIR, false, 3}, {EMFILE, false, 4},
      {ENFILE, false, 4},     {EACCES, false, 5},  {EPERM, false, 5},   {EISDIR, false, 5},
      {EBADF, false, 6},      {ENOMEM, false, 8},  {EROFS, true, 19},   {EIO, false, 30},
      {EIO, true, 29},        {EEXIST, false, 80}, {EINVAL, false, 87}, {EINTR, false, 95},
      {ENOSPC, true, 101},    {EDQUOT, true, 101},
      {ENOSYS, false, host::dos::GeneralFailure},  // anything else
      {EXDEV, true, host::dos::GeneralFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(host::DosCode(c.err, c.writing), c.code);
  }
}

using Env = test_support::ScopedEnv;

TEST(GetEnv, ValueOrEmpty) {
  Env env;
  env.Set("KSL_NET", "/net/status/");
  EXPECT_EQ(host::GetEnv("KSL_NET").str(), "/net/status/");
  env.Set("KSL_NET", nullptr);
  EXPECT_EQ(host::GetEnv("KSL_NET").str(), "");
}

class CommandInterpreter : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    host::StartScriptedConsole();
  }
  // gtest builds a new fixture for each test, so the variables are restored between tests.
  Env env_;
};

TEST_F(CommandInterpreter, RunsComspecThenShellThenBinSh) {
  env_.Set("COMSPEC", "/bin/true");
  // A shell that cannot start proves the order: the result 0 below can only come from COMSPEC.
  env_.Set("SHELL", "/no/such/shell");
  EXPECT_EQ(host::RunCommandInterpreter(), 0);

  env_.Set("COMSPEC", nullptr);
  EXPECT_EQ(host::RunCommandInterpreter(), host::dos::FileNotFound);  // SHELL it is
  env_.Set("SHELL", "/bin/true");
  EXPECT_EQ(host::RunCommandInterpreter(), 0);
  env_.Set("COMSPEC", "true");  // a bare name is looked up on PATH
  EXPECT_EQ(host::RunCommandInterpreter(), 0);
}

TEST_F(CommandInterpreter, ReportsWhyItCouldNotStart) {
  env_.Set("COMSPEC", "C:\\COMMAND.COM");
  EXPECT_EQ(host::RunCommandInterpreter(), host::dos::FileNotFound);
  dir_.Write("notes.txt", "not a program\n");  // no execute permission
  env_.Set("COMSPEC", dir_.File("notes.txt").c_str());
  EXPECT_EQ(host::RunCommandInterpreter(), host::dos::AccessDenied);
}

TEST_F(CommandInterpreter, ShellSeesAnEmptyCommandLine) {
  // The interpreter is a script that records its arguments.
  dir_.Write("shell.sh", "#!/bin/sh\necho \"$#\" > \"$0.args\"\n");
  // The file needs execute permission before it can be run, or the call would end in AccessDenied
  // as in the test above.
  std::filesystem::permissions(dir_.File("shell.sh"), std::filesystem::perms::owner_all);
  env_.Set("COMSPEC", dir_.File("shell.sh").c_str());
  EXPECT_EQ(host::RunCommandInterpreter(), 0);
  // The script writes beside itself through $0, and "$#" is 0 only if no argument was passed, not
  // even an empty one.
  EXPECT_EQ(dir_.Read("shell.sh.args"), "0\n");
}

TEST(Clock, FixedForTestsThenRealAgain) {
  const host::DateTime fixed{1997, 3, 5, 14, 3, 59};
  host::SetFixedClock(&fixed);
  const host::DateTime t = host::Now();
  EXPECT_EQ(t.year, 1997);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 5);
  EXPECT_EQ(t.hour, 14);
  EXPECT_EQ(t.minute, 3);
  EXPECT_EQ(t.second, 59);
  // The fixed clock outlives the test unless it is cleared. The field checks use EXPECT, so this
  // line is reached even when one of them fails.
  host::SetFixedClock(nullptr);
  EXPECT_GT(host::Now().year, 2000);
}

}  // namespace
