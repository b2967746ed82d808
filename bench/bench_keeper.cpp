// SPDX-License-Identifier: MIT
// What the port's keeper adds to the library's first call: opening the simulated port alone,
// against opening it and starting its keeper (exec, its answer) and ending both in order (the
// goodbye, the keeper reaped). And how soon the port is at 0 once a program is killed with
// SIGKILL. One Out32 is not measured here: the keeper is not on its path (bench_port's
// Out32Simulated, with and without the keeper, is the same call).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "libinpout32/keeper/keeperlink.h"
#include "libinpout32/sim/simport.h"
#include "support/tempdir.h"

namespace {

const testing_support::TempDir dir;
const std::string space = dir.file("io-space");

void OpenSimPort(benchmark::State& state) {
    for (auto _ : state) {
        portlib::SimPort port(space);
        benchmark::DoNotOptimize(port.read(0x378));
    }
}
BENCHMARK(OpenSimPort)->Unit(benchmark::kMicrosecond);

void OpenSimPortWithKeeper(benchmark::State& state) {
    const std::string setting = "sim:" + space;
    for (auto _ : state) {
        portlib::SimPort port(space);
        const auto keeper =
            portlib::KeeperLink::start(port.keeping(), setting.c_str(), INPOUT32_KEEPER_PATH);
        benchmark::DoNotOptimize(port.read(0x378));
    }
}
BENCHMARK(OpenSimPortWithKeeper)->Unit(benchmark::kMicrosecond);

// From SIGKILL to a program that has written 0x55 with its keeper ready, to the register at 0.
void KilledToZero(benchmark::State& state) {
    const std::string setting = "sim:" + space;
    portlib::SimPort port(space);
    for (auto _ : state) {
        int ready[2];
        if (::pipe(ready) != 0) state.SkipWithError("no pipe");
        const pid_t child = ::fork();
        if (child == 0) {
            portlib::SimPort own(space);
            const auto keeper =
                portlib::KeeperLink::start(own.keeping(), setting.c_str(), INPOUT32_KEEPER_PATH);
            own.write(0x378, 0x55);
            static_cast<void>(::write(ready[1], "r", 1));
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        static_cast<void>(::read(ready[0], &byte, 1));
        ::close(ready[0]);
        const auto start = std::chrono::steady_clock::now();
        ::kill(child, SIGKILL);
        while (port.read(0x378) != 0) {
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ::waitpid(child, nullptr, 0);
    }
}
BENCHMARK(KilledToZero)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
