/*
 * Runs the built program through the shell and checks that it exits normally with status 0 after
 * printing exactly one expected line.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

TEST(Executable, WritesTheResultLineAndSucceeds)
{
    // Single quotes keep a path containing spaces as one shell word.
    const std::string command = std::string("'") + DICKSON_TOPOLOGY_EXE + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[256];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, got);
    }
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(out, "Topology calculated for 5 capacitors.\n");
}

}  // namespace
