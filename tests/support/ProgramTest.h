#pragma once

#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <memory>

namespace Testing {

// A test against one running program on a free port; at the end a key
// press must stop it cleanly, with nothing on standard error.
class ProgramTest : public ::testing::Test {
protected:
    void start(const std::string& program, const std::string& root) {
        port = freePort();
        server = std::make_unique<ServerProcess>(
            program, std::vector<std::string>{"-d", root, "-p", std::to_string(port)});
        ASSERT_TRUE(waitUntilListening(*server, port)) << server->console();
    }

    void TearDown() override {
        if (!server)
            return;
        server->press();
        EXPECT_EQ(server->waitForExit(), 0) << server->console();
        EXPECT_EQ(server->errors(), "");
    }

    int port = 0;
    std::unique_ptr<ServerProcess> server;
};

} // namespace Testing
