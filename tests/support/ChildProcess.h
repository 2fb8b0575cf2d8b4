#pragma once

// A program as a child process: its standard input a pipe of ours, its standard output and error
// pipes that this process reads, keeping what arrives in memory (and a copy in files of a scratch
// directory, for a person looking after a failure).
//
// Every wait blocks in poll() on descriptors: the output pipes and a pidfd of the child, which
// becomes readable when the child ends. Nothing spins and nothing sleeps; the only clock is one
// generous guard against a hang (kHangGuardSeconds), never a timing. A wait for text searches only
// what arrived since the last look (plus the text's length less one, so that text split across
// two reads is still found).
//
// The pipes are drained whenever the test calls in (send, wait, printed, out, err). Between calls
// the child may print up to the pipe's capacity (raised to 1 MiB where the system allows) without
// blocking, far more than the programs tested here print while a test does something else.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace trevano::testing {

struct ProgramRun;
inline ProgramRun runToEnd(const std::vector<std::string>& command,
                           const std::filesystem::path& directory);

class ChildProcess {
public:
    // Only a guard against a hang: a healthy child ends, or prints what is waited for, long before.
    static constexpr int kHangGuardSeconds = 120;

    // `name` tells apart the output files of several children in one directory.
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::filesystem::path& directory, const std::string& name = "")
        : ChildProcess(withProgram(program, arguments), directory / (name + "stdout"),
                       directory / (name + "stderr"), Options{}) {}
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        closeInput();
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (pidfd_ >= 0) ::close(pidfd_);
        for (Output* o : {&out_, &err_}) {
            if (o->pipe >= 0) ::close(o->pipe);
            if (o->file >= 0) ::close(o->file);
        }
    }

    void send(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_GE(input_, 0) << "the child's input is closed";
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(input_, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            ASSERT_GT(n, 0) << std::strerror(errno);
            done += static_cast<std::size_t>(n);
        }
        drain();
    }
    void closeInput() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }
    // Waits for the child to end and gives its exit status (128 + the signal when killed), or -1
    // when it is still running at the guard.
    int wait() { return waitUntil(guardFromNow()); }
    // The same, giving up after `seconds`.
    int wait(int seconds) { return waitUntil(Clock::now() + std::chrono::seconds(seconds)); }
    // Whether the standard output comes to hold `text`; false at once when the child ended
    // without printing it.
    bool printed(const std::string& text) {
        if (pid_ <= 0) return false;
        const auto guard = guardFromNow();
        std::size_t from = 0;  // where the unsearched part of the output begins
        for (;;) {
            const std::string& seen = out_.text;
            if (seen.find(text, from) != std::string::npos) return true;
            // Keep the last text.size() - 1 bytes: the text may be completed by the next read.
            if (seen.size() >= text.size()) from = seen.size() - text.size() + 1;
            // Once the child has ended, all it printed has been read (pump drains after the end).
            if (status_ >= 0) return false;
            if (!pump(guard)) return false;
        }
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
    // What the child printed so far (all of it once it has ended and been waited for).
    std::string out() const {
        drain();
        return out_.text;
    }
    std::string err() const {
        drain();
        return err_.text;
    }
    pid_t pid() const { return pid_; }

private:
    friend ProgramRun runToEnd(const std::vector<std::string>&, const std::filesystem::path&);

    struct Options {
        bool searchPath = false;     // the first word looked up on PATH when it has no slash
        bool inputPipe = true;       // else /dev/null
        std::filesystem::path home;  // set as HOME when not empty
    };
    struct Output {
        int pipe = -1;  // the read end, non-blocking; -1 once the writers are gone
        int file = -1;  // the copy
        std::string text;
    };
    using Clock = std::chrono::steady_clock;

    static std::vector<std::string> withProgram(const std::filesystem::path& program,
                                                const std::vector<std::string>& arguments) {
        std::vector<std::string> command{program.string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return command;
    }
    int waitUntil(Clock::time_point guard) {
        if (pid_ <= 0) return -1;
        while (status_ < 0 && pump(guard)) {
        }
        return status_;
    }

    static Clock::time_point guardFromNow() {
        return Clock::now() + std::chrono::seconds(kHangGuardSeconds);
    }
    // A descriptor above the standard three, so that the child's dup2 onto 0, 1 and 2 never
    // meets one of its sources there (as when this process runs with a standard stream closed).
    static int aboveStandard(int fd) {
        if (fd < 0 || fd > STDERR_FILENO) return fd;
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ::close(fd);
        return moved;
    }
    static bool makePipe(int fds[2]) {
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        fds[0] = aboveStandard(fds[0]);
        fds[1] = aboveStandard(fds[1]);
        return fds[0] >= 0 && fds[1] >= 0;
    }

    ChildProcess(const std::vector<std::string>& command, const std::filesystem::path& outFile,
                 const std::filesystem::path& errFile, const Options& options) {
        // Everything the child needs is made before the fork: between fork and exec only
        // async-signal-safe calls (this process may have other threads, holding malloc's lock).
        std::vector<char*> argv;
        for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            if (options.home.empty() || std::strncmp(*e, "HOME=", 5) != 0) {
                environment.emplace_back(*e);
            }
        }
        if (!options.home.empty()) environment.push_back("HOME=" + options.home.string());
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);

        int in[2] = {-1, -1};
        int out[2] = {-1, -1};
        int err[2] = {-1, -1};
        bool made = makePipe(out) && makePipe(err);
        if (options.inputPipe) {
            made = made && makePipe(in);
        } else {
            in[0] = aboveStandard(::open("/dev/null", O_RDONLY | O_CLOEXEC));
            made = made && in[0] >= 0;
        }
        if (made) {
            // Room for what the child prints while the test is busy elsewhere; best effort.
            ::fcntl(out[1], F_SETPIPE_SZ, 1 << 20);
            ::fcntl(err[1], F_SETPIPE_SZ, 1 << 20);
            pid_ = ::fork();
            if (pid_ == 0) {
                ::dup2(in[0], STDIN_FILENO);
                ::dup2(out[1], STDOUT_FILENO);
                ::dup2(err[1], STDERR_FILENO);
                // The originals are close-on-exec; the copies on 0, 1 and 2 are not.
                if (options.searchPath) {
                    ::execvpe(argv[0], argv.data(), envp.data());
                } else {
                    ::execve(argv[0], argv.data(), envp.data());
                }
                ::_exit(127);
            }
        }
        for (int fd : {in[0], out[1], err[1]}) {
            if (fd >= 0) ::close(fd);
        }
        if (pid_ <= 0) {
            for (int fd : {in[1], out[0], err[0]}) {
                if (fd >= 0) ::close(fd);
            }
            pid_ = -1;
            ADD_FAILURE() << "could not start " << command.front() << ": " << std::strerror(errno);
            return;
        }
        input_ = in[1];
        out_.pipe = out[0];
        err_.pipe = err[0];
        for (Output* o : {&out_, &err_}) {
            ::fcntl(o->pipe, F_SETFL, ::fcntl(o->pipe, F_GETFL) | O_NONBLOCK);
        }
        out_.file = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        err_.file = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    }

    // Reads what `o` holds now, without waiting; closes it at the end of the stream.
    static void readAvailable(Output& o) {
        char buffer[65536];
        while (o.pipe >= 0) {
            const ssize_t n = ::read(o.pipe, buffer, sizeof buffer);
            if (n > 0) {
                o.text.append(buffer, static_cast<std::size_t>(n));
                if (o.file >= 0) {
                    [[maybe_unused]] const ssize_t copied =
                        ::write(o.file, buffer, static_cast<std::size_t>(n));
                }
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            ::close(o.pipe);  // the end of the stream, or an error that will not pass
            o.pipe = -1;
        }
    }
    // Takes the child's exit status if it has ended; then all it printed is in the pipes, and
    // they are drained.
    void reap() const {
        if (status_ >= 0 || pid_ <= 0) return;
        int raw = 0;
        pid_t r;
        do {
            r = ::waitpid(pid_, &raw, WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r < 0) {
            // Reaped by someone else (SIGCHLD ignored, or a waitpid(-1)): the status is lost.
            ADD_FAILURE() << "the child " << pid_
                          << " could not be waited for: " << std::strerror(errno);
            status_ = 255;
        } else if (r != pid_) {
            return;
        } else {
            exited_ = WIFEXITED(raw);
            status_ = exited_ ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        }
        readAvailable(out_);
        readAvailable(err_);
    }
    void drain() const {
        readAvailable(out_);
        readAvailable(err_);
        reap();
    }
    // Blocks until something happens (output arrives, a pipe closes, the child ends) or the guard
    // passes, and takes it in. Gives false at the guard.
    bool pump(Clock::time_point guard) const {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(guard - Clock::now());
        if (left.count() <= 0) return false;
        int timeout = static_cast<int>(std::min<long long>(left.count(), INT_MAX));
        pollfd fds[3];
        nfds_t count = 0;
        for (const Output* o : {&out_, &err_}) {
            if (o->pipe >= 0) fds[count++] = {o->pipe, POLLIN, 0};
        }
        if (status_ < 0 && pidfd_ >= 0) {
            fds[count++] = {pidfd_, POLLIN, 0};
        } else if (status_ < 0) {
            // No pidfd (an old kernel): the end is looked for after each short poll.
            timeout = std::min(timeout, 10);
        }
        if (::poll(fds, count, timeout) < 0 && errno != EINTR) {
            ADD_FAILURE() << "poll: " << std::strerror(errno);
            return false;
        }
        drain();
        return true;
    }

    // Mutable: out() and err() take in what arrived before they answer.
    mutable Output out_;
    mutable Output err_;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int input_ = -1;
    mutable int status_ = -1;
    mutable bool exited_ = false;
};

// How a program run to its end went: its exit status (-1 when it could not be run or did not
// exit) and what it printed.
struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs `command` (its first word looked up on PATH when it has no slash) to its end, with no
// standard input, its home (and so its Documents directory) in `directory`, and a copy of its
// output in files there. A run still going at the guard is killed (status -1).
inline ProgramRun runToEnd(const std::vector<std::string>& command,
                           const std::filesystem::path& directory) {
    ChildProcess::Options options;
    options.searchPath = true;
    options.inputPipe = false;
    options.home = directory;
    ChildProcess child(command, directory / "stdout", directory / "stderr", options);
    ProgramRun r;
    const int status = child.wait();
    r.status = status >= 0 && child.exited_ ? status : -1;
    r.out = child.out();
    r.err = child.err();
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
