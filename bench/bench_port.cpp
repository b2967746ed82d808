// The cost of one port call on the simulated port: the backend alone, and through the port
// library bound by name as the programs call it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "inpout.h"
#include "simport.h"
#include "support/tempdir.h"

namespace {

using testing_support::TempDir;

// One folder for the whole run: the port library opens its backend once per process.
const TempDir& folder() {
    static const TempDir dir;
    return dir;
}

void simPortWrite(benchmark::State& state) {
    inpout32::SimPort port(folder().file("space"));
    std::uint8_t value = 0;
    for (auto _ : state) port.write(888, value++);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(simPortWrite);

void simPortRead(benchmark::State& state) {
    inpout32::SimPort port(folder().file("space"));
    for (auto _ : state) benchmark::DoNotOptimize(port.read(888));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(simPortRead);

// Out32 and Inp32 as a program makes them: through the binding and libinpout32.so.
inpout::Library& library() {
    static inpout::Library bound(INPOUT32_LIBRARY_PATH);
    return bound;
}

void out32(benchmark::State& state) {
    std::int16_t value = 0;
    for (auto _ : state) library().out(inpout::kPuerto, static_cast<std::int16_t>(value++ & 0xFF));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(out32);

void inp32(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(library().inp(inpout::kPuerto));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(inp32);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("INPOUT32_DEVICE", ("sim:" + folder().file("space")).c_str(), 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
