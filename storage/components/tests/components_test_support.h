// Helpers of the data access component tests: each test starts without an engine
// component and ends by shutting it down, with its own temporary folder as the
// per-user cache, so settings and sessions never leak from one test to the next.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/db_error.h"
#include "storage/components/engine_component.h"
#include "storage/engine/engine_error.h"
#include "tests/support/temp_dir.h"

namespace componenttest {

class ComponentsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(ostrel::PeekEngineComponent(), nullptr) << "an earlier test left the engine component";
        savedCache_ = std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
        ::setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    }
    void TearDown() override {
        ostrel::ShutdownEngineComponent();
        if (savedCache_.empty()) {
            ::unsetenv("XDG_CACHE_HOME");
        } else {
            ::setenv("XDG_CACHE_HOME", savedCache_.c_str(), 1);
        }
    }

    testsupport::TempDir dir;

  private:
    std::string savedCache_;
};

// The message of the database error Body raises; empty when it raises none.
template <class F>
std::string ErrorOf(F&& Body) {
    try {
        Body();
    } catch (const ostrel::EDatabaseError& e) {
        return e.what();
    }
    return {};
}

// The code of the engine error Body raises; 0 when it raises none.
template <class F>
int EngineCodeOf(F&& Body) {
    try {
        Body();
    } catch (const vovida::EVOVIDAEngineError& e) {
        return e.ErrorCode;
    }
    return 0;
}

}  // namespace componenttest
