// SPDX-License-Identifier: MIT
// parport: read, write or watch an I/O register through libinpout32, from a shell.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "errorline.h"
#include "hexaddress.h"
#include "inpout32.h"
#include "panel_version.h"
#include "tools/command.h"
#ifndef _WIN32
#include <unistd.h>

#include "tools/gpiogroup.h"
#include "tools/listing.h"
#include "tools/serve.h"
#endif

namespace {

volatile std::sig_atomic_t interrupted = 0;

int fail(const std::string& what, const char* reason) {
    portlib::printError(what + ": " + (reason ? reason : "failed"));
    return 1;
}

std::string now() {
    using namespace std::chrono;
    const auto time = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(time);
    const auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count() % 1000;
    tm local{};
#ifdef _WIN32
    ::localtime_s(&local, &seconds);
#else
    ::localtime_r(&seconds, &local);
#endif
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(ms));
    return text;
}

// The ending signals on which a watch stops in order, with status 0: Ctrl+C (a console's Ctrl+C on
// Windows) and kill, the two that Windows has as well. The one exception to the ending signals
// that the panels and serve share (posix/endingsignals.h): a watch only reads, so nothing is left
// driven when SIGHUP or SIGQUIT ends it by their default action (SIGQUIT with its core dump).
constexpr int kWatchStops[] = {SIGINT, SIGTERM};

int watch(std::uint16_t address) {
    const auto stop = [](int) { interrupted = 1; };
    for (const int signal : kWatchStops) std::signal(signal, stop);
    int last = -1;
    while (!interrupted) {
        const short value = Inp32(static_cast<short>(address));
        if (const char* error = Inpout32Error()) {
            if (interrupted) break;  // a wait for the port, cut short by Ctrl-C
            return fail("watch " + portlib::hexAddress(address), error);
        }
        if (value != last) {
            std::printf("%s %s %d (%s)\n", now().c_str(), portlib::hexAddress(address).c_str(),
                        value, portlib::hexAddress(static_cast<std::uint16_t>(value)).c_str());
            std::fflush(stdout);
            last = value;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// Exit status 0 once it could look, whatever it found (with nothing, the text says how to load
// the drivers); 1 when the ports cannot be read.
int list([[maybe_unused]] bool json) {
#ifdef _WIN32
    return fail("list",
                "the list of parallel ports comes from the Linux kernel; on Windows, the "
                "port driver's own tools list its ports");
#else
    std::vector<portlib::PortReport> ports;
    std::vector<portlib::GpioChipReport> chips;
    std::vector<portlib::UnansweredHolder> unanswered;
    try {
        ports = portlib::listPorts("/proc", "/dev");
        chips = portlib::listGpioChips("/dev", &unanswered);
    } catch (const std::exception& e) {
        return fail("list", e.what());
    }
    std::fputs((json ? parport::listJson(ports, chips, unanswered)
                     : parport::listText(ports, chips, unanswered))
                   .c_str(),
               stdout);
    return 0;
#endif
}

#ifndef _WIN32
// parport web is the program parport-web beside this one (a Qt program, which parport is not):
// executed by its absolute path, never searched for.
int web(const std::vector<std::string>& options) {
    std::string self(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length <= 0) return fail("web", "cannot find where parport is");
    self.resize(static_cast<std::size_t>(length));
    const std::string program = self.substr(0, self.rfind('/') + 1) + "parport-web";
    std::vector<char*> arguments{const_cast<char*>(program.c_str())};
    for (const std::string& option : options)
        arguments.push_back(const_cast<char*>(option.c_str()));
    arguments.push_back(nullptr);
    ::execv(program.c_str(), arguments.data());
    return fail("web", (program + ": " + std::strerror(errno) +
                        "; it is built where Qt's HttpServer and WebSockets modules are "
                        "(qt6-httpserver-dev, qt6-websockets-dev)")
                           .c_str());
}
#endif

}  // namespace

int main(int argc, char** argv) {
    portlib::nameProgram("parport");
    using parport::Command;
    Command command;
    try {
        command = parport::parseCommand(std::vector<std::string_view>(argv + 1, argv + argc));
    } catch (const parport::UsageError& e) {
        portlib::printError(e.what());
        std::fputs(parport::usage(), stderr);
        return 2;
    }
    const auto port = static_cast<short>(command.address);
    switch (command.action) {
        case Command::Action::Help:
            std::fputs(parport::usage(), stdout);
            return 0;
        case Command::Action::Version:
            std::puts("parport " PANEL_VERSION);
            return 0;
        case Command::Action::Read: {
            const short value = Inp32(port);
            if (const char* error = Inpout32Error())
                return fail("read " + portlib::hexAddress(command.address), error);
            std::printf("%d\n", value);
            return 0;
        }
        case Command::Action::Write:
            Out32(port, command.value);
            if (const char* error = Inpout32Error())
                return fail("write " + portlib::hexAddress(command.address), error);
            return 0;
        case Command::Action::Watch:
            return watch(command.address);
        case Command::Action::List:
            return list(command.json);
        case Command::Action::Serve:
#ifdef _WIN32
            return fail("serve",
                        "a port is served from Linux, to the port library of another machine "
                        "(Linux or Windows)");
#else
            return parport::serve(command.device);
#endif
        case Command::Action::Web:
#ifdef _WIN32
            return fail("web", "parport web runs on Linux");
#else
            return web(command.options);
#endif
        case Command::Action::GpioGroup:
#ifdef _WIN32
            return fail("gpio-group", "GPIO chips are Linux's");
#else
            try {
                std::puts(parport::giveGpioChipToGroup(*command.device).c_str());
                return 0;
            } catch (const std::exception& e) {
                return fail("gpio-group", e.what());
            }
#endif
    }
    return 1;
}
