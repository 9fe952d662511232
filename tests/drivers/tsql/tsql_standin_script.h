// The stand-in client libraries of the Transact-SQL drivers read their
// script once a process, from the file KV_STANDIN_SCRIPT names (their call
// log goes to KV_STANDIN_LOG): a driver's unit-test binary registers one
// TsqlStandinScript as a global test environment, which writes the script
// into a scratch directory before the first test and takes both away after
// the last.
#pragma once

#include "tests/util/test_support.h"

#include <fstream>
#include <string>

class TsqlStandinScript : public ::testing::Environment {
 public:
  TsqlStandinScript(const char* prefix, const char* script) : prefix_(prefix), script_(script) {}
  void SetUp() override {
    ASSERT_TRUE(dir_.make(prefix_));
    std::ofstream(dir_.path("script.json")) << script_;
    environment_.set("KV_STANDIN_SCRIPT", dir_.path("script.json"));
    environment_.set("KV_STANDIN_LOG", dir_.path("calls.log"));
  }
  void TearDown() override {
    environment_.restore();
    dir_.remove();
  }

 private:
  std::string prefix_;
  std::string script_;
  ScratchDirectory dir_;
  EnvironmentGuard environment_;
};
