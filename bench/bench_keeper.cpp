// SPDX-License-Identifier: MIT
// What the port's keeper adds to the library's first call: opening the simulated port alone,
// against opening it and starting its keeper (exec, its answer) and ending both in order (the
// goodbye, the keeper reaped). One Out32 is not measured here: the keeper is not on its path
// (bench_port's Out32Simulated, with and without the keeper, is the same call).
#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK_MAIN();
