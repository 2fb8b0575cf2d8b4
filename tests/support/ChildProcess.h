#pragma once

// A program as a child process: its standard input a pipe of ours, its output in files of a
// scratch directory. Every wait is for a condition, capped only against a hang.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace trevano::testing {

class ChildProcess {
public:
    static constexpr int kHangGuardSeconds = 60;

    // `name` tells apart the output files of several children in one directory.
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::filesystem::path& directory, const std::string& name = "")
        : out_(directory / (name + "stdout")), err_(directory / (name + "stderr")) {
        const std::string path = program.string();
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const int o = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(pipeFds[0], STDIN_FILENO);
            ::dup2(o, STDOUT_FILENO);
            ::dup2(e, STDERR_FILENO);
            ::execv(path.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(pipeFds[0]);
        input_ = pipeFds[1];
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        closeInput();
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    void send(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(input_, text.data(), text.size()), static_cast<long>(text.size()));
    }
    void closeInput() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }
    // Waits for the child to end and gives its exit status (128 + the signal when killed), or -1
    // when it is still running at the guard.
    int wait() {
        const auto guard =
            std::chrono::steady_clock::now() + std::chrono::seconds(kHangGuardSeconds);
        while (!ended() && std::chrono::steady_clock::now() < guard) std::this_thread::yield();
        return status_;
    }
    // Whether the standard output comes to hold `text`; false at once when the child ended
    // without printing it.
    bool printed(const std::string& text) {
        const auto guard =
            std::chrono::steady_clock::now() + std::chrono::seconds(kHangGuardSeconds);
        while (std::chrono::steady_clock::now() < guard) {
            const bool over = ended();  // before reading: all it printed is in the file then
            if (out().find(text) != std::string::npos) return true;
            if (over) return false;
            std::this_thread::yield();
        }
        return false;
    }
    static std::string contents(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::string text;
        char buffer[4096];
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
            text.append(buffer, static_cast<std::size_t>(in.gcount()));
        }
        return text;
    }
    std::string out() const { return contents(out_); }
    std::string err() const { return contents(err_); }
    pid_t pid() const { return pid_; }

private:
    bool ended() {
        int raw = 0;
        if (status_ < 0 && pid_ > 0 && ::waitpid(pid_, &raw, WNOHANG) == pid_) {
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        }
        return status_ >= 0;
    }

    std::filesystem::path out_;
    std::filesystem::path err_;
    pid_t pid_ = -1;
    int input_ = -1;
    int status_ = -1;
};

// How a program run to its end went: its exit status (-1 when it could not be run or did not
// exit) and what it printed.
struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs `command` (its first word looked up on PATH when it has no slash) to its end, with no
// standard input, its home (and so its Documents directory) in `directory`, and its output in
// files there.
inline ProgramRun runToEnd(const std::vector<std::string>& command,
                           const std::filesystem::path& directory) {
    const std::filesystem::path out = directory / "stdout";
    const std::filesystem::path err = directory / "stderr";
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("HOME", directory.c_str(), 1);
        const int in = ::open("/dev/null", O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, STDIN_FILENO);
        ::dup2(o, STDOUT_FILENO);
        ::dup2(e, STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ProgramRun r;
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ChildProcess::contents(out);
    r.err = ChildProcess::contents(err);
    return r;
}

// The lines of a program's output.
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) result.push_back(l);
    return result;
}

}  // namespace trevano::testing
