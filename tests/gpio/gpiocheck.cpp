// The checks that run inside the emulated machine against the test GPIO chip (testgpio.c),
// through libgpiod 1.6 as the port library drives eight GPIO lines. Each command prints a line
// per check, "ok ..." or "FAIL ...", and exits 0 when every check passed.
#include <gpiod.h>
#include <grp.h>
#include <sys/io.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct ChipCloser {
    void operator()(gpiod_chip* chip) const { gpiod_chip_close(chip); }
};
using Chip = std::unique_ptr<gpiod_chip, ChipCloser>;

int failures = 0;

void check(bool passed, const std::string& what) {
    std::printf("%s %s\n", passed ? "ok" : "FAIL", what.c_str());
    if (!passed) ++failures;
}

std::string reason(int error) { return error ? std::strerror(error) : "no error"; }

// Checks that a call failed, as failed says, with errno expected. Clear errno before the call.
void checkRefused(bool failed, int expected, const std::string& what) {
    const int error = errno;
    check(failed && error == expected, what + ": " + (failed ? reason(error) : "it succeeded"));
}

unsigned number(const char* text) { return static_cast<unsigned>(std::strtoul(text, nullptr, 0)); }

Chip open(const char* what) {
    Chip chip(gpiod_chip_open_lookup(what));
    if (!chip) std::printf("FAIL cannot open %s: %s\n", what, reason(errno).c_str());
    return chip;
}

// The chip holding the line called name, opened on its own, as a lookup over every chip finds it.
Chip chipOfLine(const char* name) {
    gpiod_line* line = gpiod_line_find(name);
    if (!line) {
        std::printf("FAIL no line %s: %s\n", name, reason(errno).c_str());
        return nullptr;
    }
    const std::string chipName = gpiod_chip_name(gpiod_line_get_chip(line));
    gpiod_line_close_chip(line);
    return open(chipName.c_str());
}

// The lines called names on chip, in that order, in one bulk.
bool findLines(gpiod_chip* chip, std::vector<const char*> names, gpiod_line_bulk* bulk) {
    names.push_back(nullptr);
    if (gpiod_chip_find_lines(chip, names.data(), bulk) == 0) return true;
    std::printf("FAIL lines %s...: %s\n", names[0], reason(errno).c_str());
    return false;
}

unsigned toBits(const std::vector<int>& values) {
    unsigned bits = 0;
    for (size_t n = 0; n < values.size(); ++n) bits |= (values[n] ? 1u : 0u) << n;
    return bits;
}

// As the port library will: the eight outputs D0..D7 and the five inputs S3..S7, found by name,
// requested once; data written with one request for the eight lines and read back; the inputs
// read as bits 3 to 7 of a status byte until they show status (driven from outside), for at most
// 30 s.
int lines(unsigned data, unsigned status) {
    Chip chip = chipOfLine("D0");
    gpiod_line_bulk outputs, inputs;
    if (!chip ||
        !findLines(chip.get(), {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7"}, &outputs) ||
        !findLines(chip.get(), {"S3", "S4", "S5", "S6", "S7"}, &inputs))
        return 1;
    const std::vector<int> low(8, 0);
    const bool requested = gpiod_line_request_bulk_output(&outputs, "gpiocheck", low.data()) == 0 &&
                           gpiod_line_request_bulk_input(&inputs, "gpiocheck") == 0;
    check(requested, std::string("request D0..D7 as outputs, S3..S7 as inputs on ") +
                         gpiod_chip_name(chip.get()) + (requested ? "" : ": " + reason(errno)));

    std::vector<int> values(8);
    for (unsigned n = 0; n < 8; ++n) values[n] = (data >> n) & 1;
    const bool set = gpiod_line_set_value_bulk(&outputs, values.data()) == 0;
    std::vector<int> back(8, -1);
    const bool got = gpiod_line_get_value_bulk(&outputs, back.data()) == 0;
    char said[96];
    std::snprintf(said, sizeof said, "set %#x on D0..D7 in one call, read back %#x", data,
                  toBits(back));
    check(set && got && toBits(back) == data, said);

    const auto start = std::chrono::steady_clock::now();
    const auto waited = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<int> levels(5, -1);
    unsigned seen = 0;
    do {
        if (gpiod_line_get_value_bulk(&inputs, levels.data()) != 0) break;
        seen = toBits(levels) << 3;
        if (seen == status) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (waited() < 30);
    std::snprintf(said, sizeof said, "S3..S7 read as status %#x after %.2f s, %#x wanted", seen,
                  waited(), status);
    check(seen == status, said);
    return failures ? 1 : 0;
}

// A line that another program holds: seen as used, with its consumer's name, and refused.
int held(const char* chipName, unsigned offset, const char* consumer) {
    Chip chip = open(chipName);
    if (!chip) return 1;
    gpiod_line* line = gpiod_chip_get_line(chip.get(), offset);
    if (!line) {
        std::printf("FAIL line %u: %s\n", offset, reason(errno).c_str());
        return 1;
    }
    const char* name = gpiod_line_consumer(line);
    check(gpiod_line_is_used(line) && name && std::strcmp(name, consumer) == 0,
          std::string("line ") + std::to_string(offset) + " used by " + (name ? name : "nobody"));
    errno = 0;
    checkRefused(gpiod_line_request_output(line, "gpiocheck", 0) != 0, EBUSY, "requesting it");
    return failures ? 1 : 0;
}

// What the library does where the port library will lean on it.
int facts() {
    for (const char* name : {"gpiochip1", "/dev/gpiochip1", "testgpio1", "1"}) {
        Chip chip = open(name);
        check(chip && std::strcmp(gpiod_chip_name(chip.get()), "gpiochip1") == 0 &&
                  std::strcmp(gpiod_chip_label(chip.get()), "testgpio1") == 0 &&
                  gpiod_chip_num_lines(chip.get()) == 32,
              std::string("gpiod_chip_open_lookup(\"") + name + "\") opens gpiochip1 [testgpio1]");
    }
    errno = 0;
    checkRefused(!Chip(gpiod_chip_open_lookup("testgpio9")), ENOENT, "opening testgpio9");

    Chip chip0 = open("gpiochip0"), chip1 = open("gpiochip1");
    if (!chip0 || !chip1) return 1;
    errno = 0;
    checkRefused(!gpiod_chip_get_line(chip0.get(), 32), EINVAL, "line 32, past the chip's end");

    gpiod_line* first = gpiod_line_find("GPIO17");
    check(first && std::strcmp(gpiod_chip_name(gpiod_line_get_chip(first)), "gpiochip0") == 0 &&
              gpiod_line_offset(first) == 17,
          "the name GPIO17, on both chips, is found on gpiochip0 line 17 first");
    if (first) gpiod_line_close_chip(first);
    errno = 0;
    checkRefused(!gpiod_line_find("NOSUCHLINE"), ENOENT, "looking up NOSUCHLINE");

    // One bulk holds the lines of one chip object: lines found one by one each come with a chip
    // of their own, even on the same kernel chip.
    gpiod_line* d0 = gpiod_line_find("D0");
    gpiod_line* d1 = gpiod_line_find("D1");
    if (d0 && d1) {
        gpiod_line_bulk bulk = GPIOD_LINE_BULK_INITIALIZER;
        gpiod_line_bulk_add(&bulk, d0);
        gpiod_line_bulk_add(&bulk, d1);
        errno = 0;
        checkRefused(gpiod_line_request_bulk_input(&bulk, "gpiocheck") != 0, EINVAL,
                     "D0 and D1 from two gpiod_line_find calls in one request");
    }
    if (d0) gpiod_line_close_chip(d0);
    if (d1) gpiod_line_close_chip(d1);
    {
        gpiod_line_bulk bulk = GPIOD_LINE_BULK_INITIALIZER;
        gpiod_line_bulk_add(&bulk, gpiod_chip_get_line(chip0.get(), 0));
        gpiod_line_bulk_add(&bulk, gpiod_chip_get_line(chip1.get(), 0));
        errno = 0;
        checkRefused(gpiod_line_request_bulk_input(&bulk, "gpiocheck") != 0, EINVAL,
                     "lines of two chips in one request");
    }

    // The consumer's name as the kernel keeps it: "?" for none, cut to 31 characters.
    Chip other = open("gpiochip1");
    if (!other) return 1;
    gpiod_line* watched = gpiod_chip_get_line(other.get(), 20);
    gpiod_line* line = gpiod_chip_get_line(chip1.get(), 20);
    const bool unusedBefore = watched && !gpiod_line_is_used(watched);
    check(line && gpiod_line_request_input(line, nullptr) == 0, "line 20 requested, no consumer");
    std::printf(
        "note: a line object kept from before sees the request without gpiod_line_update: %s\n",
        watched && gpiod_line_is_used(watched) ? "yes" : "no");
    gpiod_line_update(watched);
    const char* consumer = gpiod_line_consumer(watched);
    check(
        unusedBefore && gpiod_line_is_used(watched) && consumer && std::strcmp(consumer, "?") == 0,
        std::string("after gpiod_line_update, used, consumer ") + (consumer ? consumer : "NULL"));
    gpiod_line_release(line);
    const std::string longName(40, 'c');
    check(gpiod_line_request_input(line, longName.c_str()) == 0 && gpiod_line_update(watched) == 0,
          "line 20 requested by a consumer of 40 characters");
    consumer = gpiod_line_consumer(watched);
    check(consumer && std::strlen(consumer) == 31,
          "its name as read back: " + std::to_string(consumer ? std::strlen(consumer) : 0) +
              " characters");
    gpiod_line_release(line);
    gpiod_line_update(watched);
    check(!gpiod_line_is_used(watched), "released, line 20 is free");
    return failures ? 1 : 0;
}

// Opening path must be refused for want of the right to.
int refused(const char* path) {
    errno = 0;
    checkRefused(!Chip(gpiod_chip_open(path)), EACCES, std::string("opening ") + path);
    return failures ? 1 : 0;
}

// Where a lookup by name over every chip finds name, or why it does not; and whether the
// iterator over every chip, on which that lookup stands, opens them all.
int find(const char* name) {
    errno = 0;
    gpiod_chip_iter* chips = gpiod_chip_iter_new();
    std::printf("the chip iterator: %s\n", chips ? "opened every chip" : reason(errno).c_str());
    if (chips) gpiod_chip_iter_free(chips);
    gpiod_line* line = gpiod_line_find(name);
    if (!line) {
        std::printf("%s: not found: %s\n", name, reason(errno).c_str());
        return 1;
    }
    std::printf("%s: %s line %u\n", name, gpiod_chip_name(gpiod_line_get_chip(line)),
                gpiod_line_offset(line));
    gpiod_line_close_chip(line);
    return 0;
}

// Tells QEMU the verdict through its isa-debug-exit device at 0xf4, which ends the machine.
int verdict(unsigned code) {
    if (::ioperm(0xf4, 1, 1) != 0) {
        std::printf("FAIL verdict: %s\n", std::strerror(errno));
        return 1;
    }
    ::outb(static_cast<unsigned char>(code), 0xf4);
    return 1;  // not reached once QEMU has ended
}

// Runs command as the user uid with the groups gid... (the first is the primary group).
int runAs(const char* who, char** command) {
    std::vector<gid_t> groups;
    unsigned uid = 0;
    if (std::sscanf(who, "%u:", &uid) != 1) return 2;
    for (const char* p = std::strchr(who, ':'); p; p = std::strchr(p + 1, ','))
        groups.push_back(static_cast<gid_t>(std::strtoul(p + 1, nullptr, 10)));
    if (groups.empty() || ::setgroups(groups.size(), groups.data()) != 0 ||
        ::setgid(groups[0]) != 0 || ::setuid(uid) != 0) {
        std::printf("FAIL as %s: %s\n", who, std::strerror(errno));
        return 1;
    }
    ::execvp(command[0], command);
    std::printf("FAIL as %s: cannot run %s: %s\n", who, command[0], std::strerror(errno));
    return 127;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "lines") return lines(number(argv[2]), number(argv[3]));
    if (args.size() == 4 && args[0] == "held") return held(argv[2], number(argv[3]), argv[4]);
    if (args.size() == 1 && args[0] == "facts") return facts();
    if (args.size() == 2 && args[0] == "refused") return refused(argv[2]);
    if (args.size() == 2 && args[0] == "find") return find(argv[2]);
    if (args.size() == 2 && args[0] == "verdict") return verdict(number(argv[2]));
    if (args.size() >= 3 && args[0] == "as") return runAs(argv[2], argv + 3);
    std::fprintf(stderr,
                 "usage: gpiocheck lines DATA STATUS | held CHIP OFFSET CONSUMER | facts | "
                 "refused PATH | find NAME | verdict CODE | as UID:GID[,GID] COMMAND...\n");
    return 2;
}
