// dos_fixture.h - a scratch directory of real files for the DOS-services tests.
#pragma once

#include <gtest/gtest.h>

#include "host/dos.h"
#include "host/dos_testing.h"
#include "support/temp_dir.h"

class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    host::ClearFaults();
  }
  void TearDown() override { host::ClearFaults(); }

  test_support::TempDir dir_{"dos"};
};
