// SPDX-License-Identifier: MIT
// How fast efecto's light chaser runs: steps per second of a running sequence with the slider at
// 0, against bare Out32 calls on the same simulated port in the same run, and passes per second
// of pausa, by the wall clock (and the first two also in processor time). Every port call goes
// through the port library libinpout32.so on a simulated port file of its own, by way of a
// pass-through that counts the writes.
//
// Each timed run ends with a read of a register never read before, which through a port on
// another machine (INPOUT32_DEVICE=ssh:...) returns once the server has done every write before
// it: so the rates are of writes done, not of writes queued. Locally that read costs nothing.
//
// Run: build/bin/bench_efecto [--device=INPOUT32_DEVICE]   (prints the ratios of the two rates at
// the end; by default a simulated port file of its own)
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "efecto/form1.h"
#include "efecto/secuencia.h"
#include "port/inpout.h"
#include "support/tempdir.h"

namespace {

// The port library, with a count of the writes; after `limit` writes it asks the window to end.
class CountingPort final : public inpout::PortDriver {
public:
    CountingPort() { inpout::setDriver(this); }
    ~CountingPort() override { inpout::setDriver(nullptr); }
    CountingPort(const CountingPort&) = delete;
    CountingPort& operator=(const CountingPort&) = delete;

    std::int16_t inp(std::int16_t port) override { return library_.inp(port); }
    // Returns once every write so far has been done (see above).
    void drain() { library_.inp(static_cast<std::int16_t>(0x100 + drains_++)); }
    void out(std::int16_t port, std::int16_t value) override {
        library_.out(port, value);
        if (++writes == limit && window)
            QMetaObject::invokeMethod(
                window, [w = window] { w->mnexit->trigger(); }, Qt::QueuedConnection);
    }

    long writes = 0;
    long limit = -1;
    efecto::Form1* window = nullptr;

private:
    inpout::Library library_{inpout::kLibraryFile};
    int drains_ = 0;
};

CountingPort* port = nullptr;

// Seconds of processor time this thread has used: on a busy machine the wall clock also counts
// the time other processes had the processor, so both are reported.
double threadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One iteration: kWrites calls, then the drain.
void BM_BareOut32(benchmark::State& state) {
    constexpr long kWrites = 20000;
    std::int16_t value = 1;
    double cpuSeconds = 0;
    for (auto _ : state) {
        const double cpuStart = threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        for (long n = 0; n < kWrites; ++n) {
            inpout::Out32(inpout::kPuerto, value);
            value = static_cast<std::int16_t>(value == 128 ? 1 : value * 2);
        }
        port->drain();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        cpuSeconds += threadCpuSeconds() - cpuStart;
    }
    state.counters["cpu_rate"] = static_cast<double>(state.iterations() * kWrites) / cpuSeconds;
    state.SetItemsProcessed(state.iterations() * kWrites);
}
// Ten iterations: each drain watches one more register, and a server watches at most 64.
BENCHMARK(BM_BareOut32)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// One iteration: a fresh window, loaded and shown, slider at 0; a click on "Rotar a la
// Izquierda" runs kSteps steps, then the exit ends the sequence. Only the click is timed.
void BM_StepsAtSliderZero(benchmark::State& state) {
    constexpr long kSteps = 20000;
    long steps = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        efecto::Form1 window;
        window.load();
        window.Slider1->setValue(0);
        window.show();
        QCoreApplication::processEvents();
        port->window = &window;
        port->writes = 0;
        port->limit = kSteps;
        const double cpuStart = threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        window.boton2->click();
        port->drain();
        const auto end = std::chrono::steady_clock::now();
        cpuSeconds += threadCpuSeconds() - cpuStart;
        port->window = nullptr;
        if (port->writes != kSteps + 1 || window.exitStatus() != 0) {
            state.SkipWithError("the sequence did not run to its end");
            break;
        }
        steps += kSteps;
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["cpu_rate"] = static_cast<double>(steps) / cpuSeconds;
    state.SetItemsProcessed(steps);
}
BENCHMARK(BM_StepsAtSliderZero)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// velocidad 0 is one pass; 1000 (the slider at 100) is 7,000,001.
void BM_Pausa(benchmark::State& state) {
    const auto velocidad = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) efecto::pausa(velocidad);
    state.SetItemsProcessed(state.iterations() * efecto::pasadas(velocidad));
}
BENCHMARK(BM_Pausa)->Arg(10)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

// Whether a run ended without a result: Google Benchmark 1.7 (Debian 12) says so in
// error_occurred, 1.8 and later (Debian 13) in skipped, which is zero for a run that was not.
template <typename Run>
bool withoutResult(const Run& run) {
    if constexpr (requires { run.skipped; })
        return run.skipped != decltype(run.skipped){};
    else
        return run.error_occurred;
}

// The console report, keeping each benchmark's items per second for the ratio.
class Reporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (withoutResult(run)) continue;
            for (const char* name : {"items_per_second", "cpu_rate"})
                if (const auto found = run.counters.find(name); found != run.counters.end())
                    rates[run.benchmark_name() + ' ' + name] = found->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char* argv[]) {
    const testing_support::TempDir folder;  // the simulated port, removed at the end
    std::string device = "sim:" + (folder.path() / "io-space").string();
    if (argc > 1 && std::string_view(argv[1]).starts_with("--device=")) {
        device = argv[1] + std::strlen("--device=");
        argv[1] = argv[0];
        --argc;
        ++argv;
    }
    ::setenv("INPOUT32_DEVICE", device.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    CountingPort counting;
    port = &counting;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto ratio = [&reporter](const char* rate, const char* what) {
        const auto steps = reporter.rates.find(
            std::string("BM_StepsAtSliderZero/iterations:10/manual_time ") + rate);
        const auto bare =
            reporter.rates.find(std::string("BM_BareOut32/iterations:10/manual_time ") + rate);
        if (steps != reporter.rates.end() && bare != reporter.rates.end())
            std::printf("%s: steps at slider 0 %.0f/s, bare Out32 %.0f/s, ratio %.3f\n", what,
                        steps->second, bare->second, steps->second / bare->second);
    };
    ratio("items_per_second", "wall clock");
    ratio("cpu_rate", "processor time");
    return 0;
}
