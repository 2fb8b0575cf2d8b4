// The `trevano emulator` and `trevano emulator-send` commands, run as programs over 127.0.0.1.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "SourceTree.h"
#include "trevano/host/Files.h"

namespace {

using trevano::testing::trevanoProgram;

namespace fs = std::filesystem;

// Runs the built program as a child process and judges it by its exit status. Short commands go
// through the shell with their output discarded, giving -1 if the shell itself did not exit
// normally. The server is forked with its standard output on a pipe, and its first line tells the
// test that it is listening, so the send that must succeed comes only after that line. SIGTERM
// then ends the server.
int statusOf(const std::string& arguments) {
    const std::string command = "'" + trevanoProgram().string() + "' " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A loopback port that was free a moment ago.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-filled, so the port is 0 and bind lets the system choose one, which getsockname then
    // reads back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

class EmulatorTool : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef TREVANO_CROSS_BUILD
        GTEST_SKIP() << "the program is run as a child process only in native builds";
#endif
        if (!fs::exists(trevanoProgram())) GTEST_SKIP() << "no program at " << trevanoProgram();
        if (statusOf("--help") != 0) GTEST_SKIP() << "cannot run " << trevanoProgram();
    }
};

TEST_F(EmulatorTool, SendReportsWhetherTheServerTookTheCommand) {
    const int port = freePort();
    EXPECT_EQ(statusOf("emulator-send --port " + std::to_string(port) + " VelmordanCommand04:X"),
              1);  // nobody listens
    // Status 2 stands for wrong usage, here a missing text or port 0, as opposed to 1 for a
    // command that was not delivered.
    EXPECT_EQ(statusOf("emulator-send"), 2);
    EXPECT_EQ(statusOf("emulator-send --port 0 text"), 2);

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The server's settings file goes to this test's Documents directory, not the user's.
    const std::string home = fs::path(trevano::host::Files::documentsDirectory()).parent_path();
    if (pid == 0) {
        ::setenv("HOME", home.c_str(), 1);
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        const std::string portText = std::to_string(port);
        const std::string path = trevanoProgram().string();
        ::execl(path.c_str(), path.c_str(), "emulator", "--port", portText.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    FILE* output = ::fdopen(out[0], "r");
    char line[256] = {};
    // If the program cannot be started, the child exits and the pipe closes, so this returns null
    // instead of blocking.
    ASSERT_NE(std::fgets(line, sizeof line, output), nullptr);  // waits for the server
    EXPECT_EQ(std::string(line), "listening on 127.0.0.1:" + std::to_string(port) + "\n");

    EXPECT_EQ(statusOf("emulator-send --port " + std::to_string(port) +
                       " VelmordanCommand04:Trevano_SLVelmordanCommand02:"),
              0);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::fclose(output);
    // A server killed by the signal would fail here: it has to catch SIGTERM and exit with 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
