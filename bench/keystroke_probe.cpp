// SPDX-License-Identifier: MIT
// Times keystrokes end to end: hands each key to one running xdotool, which reads its commands
// from a pipe (so that starting a process is not part of the time), and polls the simulated I/O
// space until the register holds the value that key should give.
// Usage: keystroke_probe IO_SPACE_FILE ADDRESS COUNT
// Prints one line per keystroke: the milliseconds from handing the key over to the new value.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One xdotool reading commands from its standard input, one per line.
class Xdotool {
public:
    Xdotool() {
        int ends[2];
        if (::pipe(ends) != 0) fail("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, ends[1]);
        std::string program = "xdotool", script = "-";
        char* argv[] = {program.data(), script.data(), nullptr};
        if (posix_spawnp(&pid_, "xdotool", &actions, nullptr, argv, environ) != 0)
            fail("cannot start xdotool");
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[0]);
        input_ = ends[1];
    }
    ~Xdotool() {
        ::close(input_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    Xdotool(const Xdotool&) = delete;
    Xdotool& operator=(const Xdotool&) = delete;

    void key(const std::string& name) {
        const std::string line = "key " + name + "\n";
        if (::write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            fail("writing to xdotool");
    }

private:
    [[noreturn]] static void fail(const char* what) {
        std::perror((std::string("keystroke_probe: ") + what).c_str());
        std::exit(1);
    }
    pid_t pid_ = 0;
    int input_ = -1;
};

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: keystroke_probe IO_SPACE_FILE ADDRESS COUNT\n");
        return 2;
    }
    const long address = std::strtol(argv[2], nullptr, 10);
    const int count = std::atoi(argv[3]);
    const int fd = ::open(argv[1], O_RDONLY);
    if (fd < 0 || address < 0 || address >= 65536) {
        std::perror(argv[1]);
        return 1;
    }
    void* mapped = ::mmap(nullptr, 65536, PROT_READ, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
        std::perror("keystroke_probe: mmap");
        return 1;
    }
    const volatile unsigned char* registerByte =
        static_cast<const volatile unsigned char*>(mapped) + address;

    // The text box starts empty. Keystrokes alternate: a digit 1 to 9 writes that digit, then
    // BackSpace empties the box again, which writes 0. Each keystroke changes the register.
    Xdotool xdotool;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // xdotool has started
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause(20, 60);  // ms; no lock-step with the 20 ms tick
    for (int i = 0; i < count; ++i) {
        const bool digit = i % 2 == 0;
        const int expected = digit ? 1 + (i / 2) % 9 : 0;
        const std::string key = digit ? std::to_string(expected) : "BackSpace";

        const auto start = Clock::now();
        xdotool.key(key);
        double latency = -1;
        while (millisecondsSince(start) < 2000) {
            if (*registerByte == expected) {
                latency = millisecondsSince(start);
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        if (latency < 0) {
            std::fprintf(stderr, "keystroke_probe: the register never showed %d after %s\n",
                         expected, key.c_str());
            return 1;
        }
        std::printf("%.3f\n", latency);
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    }
    return 0;
}
