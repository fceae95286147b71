#pragma once
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

#include "tests/coordinator/CliRunner.h"
#include "tests/coordinator/CoordinatorFixture.h"

namespace coordtest {

// A coordinator test whose platform-sim serves `cameras`; cli() runs
// monitor-cli logged in as alice.
class CliFixture : public CoordinatorTest {
 protected:
  explicit CliFixture(std::string cameras) : cameras_(std::move(cameras)) {}
  std::string config() const override { return cameras_; }
  void SetUp() override {
    CoordinatorTest::SetUp();
    writeConfig();
  }
  CliRun cli(const std::string& arguments) {
    return runCli(home.path(), arguments + " --user alice --password secret");
  }

 private:
  std::string cameras_;
};

// A JSON text as a value (a test failure when it is none).
inline Json::Value parse(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(Json::Reader().parse(text, value)) << text;
  return value;
}

}  // namespace coordtest
