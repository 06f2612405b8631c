/*
 * Runs the simfront program as a child process through pipe, fork and execv. Stdout is read one
 * byte at a time by FirstLine. Stderr is inherited, left unread on a small pipe, or read by a
 * thread that splits it into Lines under Mutex for LinesWith. Terminate sends SIGTERM and polls
 * for the exit; the destructor kills and reaps any child not yet reaped, joins the reader, then
 * closes both pipe ends.
 */
#include "tests/tools/simfront/FrontProgram.h"

#include <algorithm>
#include <csignal>
#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace simtest {

CFrontProgram::CFrontProgram(std::vector<std::string> args, Stderr err) {
    int out[2];
    // On any failure here the constructor returns with Pid still -1, so the destructor sends no
    // signal.
    if (pipe(out) != 0) return;
    int errPipe[2] = {-1, -1};
    if (err != Stderr::Inherited && pipe(errPipe) != 0) return;
    // Shrinks the pipe to 4096 bytes, so the child's stderr writes block once that much sits
    // unread.
    if (err == Stderr::Stalled && fcntl(errPipe[1], F_SETPIPE_SZ, 4096) < 0) return;
    Pid = fork();
    if (Pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        if (err != Stderr::Inherited) dup2(errPipe[1], STDERR_FILENO);
        // Closes every pipe end after dup2, skipping the -1 entries left when stderr is inherited.
        for (const int fd : {out[0], out[1], errPipe[0], errPipe[1]}) {
            if (fd >= 0) close(fd);
        }
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv fails; _exit skips the duplicated parent's exit handlers.
        _exit(127);
    }
    // Closing the parent's write end lets reads on Out see end-of-file once the child ends.
    close(out[1]);
    Out = out[0];
    if (err != Stderr::Inherited) {
        close(errPipe[1]);
        Err = errPipe[0];
    }
    if (err == Stderr::Gathered) Reader = std::thread([this] { Gather(); });
}

CFrontProgram::~CFrontProgram() {
    if (Pid > 0 && !Reaped) {
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
    }
    // The join must follow the kill: Gather's read returns 0 only when the child's write end
    // closes.
    if (Reader.joinable()) Reader.join();  // stderr ends with the program
    if (Out >= 0) close(Out);
    if (Err >= 0) close(Err);
}

std::string CFrontProgram::FirstLine(std::chrono::milliseconds bound) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{Out, POLLIN, 0};
        // The 50 ms poll timeout lets the deadline be rechecked even when nothing arrives.
        if (poll(&p, 1, 50) <= 0) continue;
        char c;
        // Byte-sized reads consume nothing past the newline; end-of-file, an error or a timeout
        // returns the partial line.
        if (read(Out, &c, 1) != 1 || c == '\n') break;
        line.push_back(c);
    }
    return line;
}

int CFrontProgram::Terminate(std::chrono::milliseconds bound) {
    kill(Pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(Pid, &status, WNOHANG) == Pid) {
            Reaped = true;
            // A signal death maps to 128 plus its number, e.g. SIGTERM (15) gives 143.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        usleep(10000);
    }
    // Reaped stays false, so the destructor still SIGKILLs and reaps.
    return -1;
}

int CFrontProgram::StderrQueued() const {
    int queued = 0;
    // Fails with -1 when Err is -1 because stderr was inherited.
    return ioctl(Err, FIONREAD, &queued) == 0 ? queued : -1;
}

size_t CFrontProgram::LinesWith(const std::string& text) {
    std::lock_guard<std::mutex> lock(Mutex);
    return static_cast<size_t>(std::count_if(Lines.begin(), Lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    }));
}

uint64_t CFrontProgram::Status(const std::string& key) const {
    std::ifstream in("/proc/" + std::to_string(Pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // rfind at 0 tests for the prefix; "VmRSS:   2048 kB" gives 2048 × 1024 = 2097152, since
        // stoull skips the spaces and stops at " kB".
        if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1)) * 1024;
    }
    return 0;
}

void CFrontProgram::Gather() {
    std::string partial;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(Err, buffer, sizeof buffer);
        // A trailing piece without a newline is never added to Lines.
        if (n <= 0) return;
        partial.append(buffer, static_cast<size_t>(n));
        std::lock_guard<std::mutex> lock(Mutex);
        for (size_t end; (end = partial.find('\n')) != std::string::npos; partial.erase(0, end + 1))
            Lines.push_back(partial.substr(0, end));
    }
}

uint16_t PortAfter(const std::string& line, const std::string& key) {
    const size_t at = line.find(key + "=127.0.0.1:");
    if (at == std::string::npos) return 0;
    return static_cast<uint16_t>(std::stoi(line.substr(at + key.size() + 11)));
}

}  // namespace simtest
