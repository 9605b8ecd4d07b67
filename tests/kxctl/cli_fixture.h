// What the tests of the built kxctl share: a registry file of their own for every test, and
// readers of what kxctl printed.
#ifndef KXCTL_TESTS_CLI_FIXTURE_H
#define KXCTL_TESTS_CLI_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run_kxctl.h"

namespace kxctl_test {

// The first integer member `key` of a JSON document at or after `from`; -1 when absent.
inline long long JsonInteger(const std::string& json, const std::string& key, size_t from = 0) {
    size_t at = json.find("\"" + key + "\":", from);
    if (at == std::string::npos) return -1;
    at += key.size() + 3;
    if (at >= json.size() || json[at] < '0' || json[at] > '9') return -1;
    return std::stoll(json.substr(at));
}

inline size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class KxctlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // No run may touch the user's own registry file.
        char dir[] = "/tmp/kxctl-test-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        dir_ = dir;
        setenv("KESTRIX_REGISTRY", (dir_ + "/registry").c_str(), 1);
    }
    void TearDown() override {
        std::string command = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(0, system(command.c_str()));
    }
    KxctlRun Ok(const std::vector<std::string>& args) {
        KxctlRun run = RunKxctl(args);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(0, run.exitCode) << run.err;
        EXPECT_EQ("", run.err);
        return run;
    }
    std::string dir_;
};

}  // namespace kxctl_test

using kxctl_test::JsonInteger;
using kxctl_test::KxctlTest;
using kxctl_test::Occurrences;

#endif
