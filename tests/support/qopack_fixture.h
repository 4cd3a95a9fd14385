#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/tool_process.h"

namespace qorun::testing {

// A test of the qopack binary in a directory of its own.
class QopackTest : public ::testing::Test {
 protected:
  ToolRun Qopack(std::vector<std::string> arguments) {
    return RunToolProcess(QopackBinary(), {dir_.path(), std::move(arguments), {}, {}});
  }

  TempDir dir_;
};

}  // namespace qorun::testing
