/*
 * Starts a helper program, gathers both its output streams into one string and turns its end into
 * a single number. The two public run functions lead to Run, which prepares the pipes, spawns the
 * child, closes its own copies of the child's ends, reads to end of file and only then waits.
 * LastLines is separate and shortens a text such as this output.
 */
#include "run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

extern char** environ;

namespace {

// Runs `argv`; with `secret`, a pipe that holds it is the program's descriptor 3.
int Run(const std::vector<std::string>& argv, const std::string* secret, std::string* output) {
    output->clear();
    int secretFds[2] = {-1, -1};
    // Nothing reads the pipe yet, so a secret larger than the pipe would block this write for
    // good; 65535 bytes is the most accepted.
    if (secret) {
        // A pipe holds a passphrase whole (64 KiB), so it is written before the program starts.
        if (secret->size() >= 65536 || pipe2(secretFds, O_CLOEXEC) != 0 ||
            write(secretFds[1], secret->data(), secret->size()) !=
                static_cast<ssize_t>(secret->size())) {
            *output = "cannot hand the secret over through a pipe";
            for (int fd : secretFds)
                if (fd >= 0)
                    close(fd);
            return -1;
        }
        // With the write end closed, the program meets end of file after the secret instead of
        // waiting for more.
        close(secretFds[1]);
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        *output = std::string("cannot make a pipe: ") + strerror(errno);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    if (secret)
        posix_spawn_file_actions_adddup2(&actions, secretFds[0], 3);
    pid_t pid;
    const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy has to go before the read loop, or read would never report end of file.
    close(pipeFds[1]);
    if (secret)
        close(secretFds[0]);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (started != 0) {
        close(pipeFds[0]);
        *output = "cannot start " + argv[0] + ": " + strerror(started);
        return -1;
    }
    char chunk[4096];
    // Draining comes before waitpid because a program that fills the pipe would stall while the
    // parent waited for it to end.
    for (;;) {
        ssize_t n = read(pipeFds[0], chunk, sizeof chunk);
        if (n > 0)
            output->append(chunk, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Exit status 3 gives 3; an end by SIGKILL, signal 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
    return Run(argv, nullptr, output);
}

int RunProgramWithSecret(const std::vector<std::string>& argv, const std::string& secret,
                         std::string* output) {
    return Run(argv, &secret, output);
}

std::string LastLines(const std::string& text, int lines) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            all.push_back(line);
    std::string out;
    // With three non-empty lines a, b, c and `lines` 2, the start is 3 - 2 = 1 and the result is
    // "b; c".
    for (size_t i = all.size() > static_cast<size_t>(lines) ? all.size() - lines : 0;
         i < all.size(); ++i)
        out += (out.empty() ? "" : "; ") + all[i];
    return out;
}
