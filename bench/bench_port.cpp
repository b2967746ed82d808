// SPDX-License-Identifier: MIT
// What one port call and one botones tick cost on the simulated port, through the same binding
// the programs use.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <string>

#include "botones/form1.h"
#include "port/inpout.h"
#include "support/tempdir.h"

namespace {

void Out32Simulated(benchmark::State& state) {
    std::int16_t value = 0;
    for (auto _ : state) {
        inpout::Out32(inpout::kPuerto, value);
        value = static_cast<std::int16_t>((value + 1) & 0xFF);
    }
}
BENCHMARK(Out32Simulated);

void Inp32Simulated(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(inpout::Inp32(inpout::kPuerto));
}
BENCHMARK(Inp32Simulated);

// One tick with the register unchanged: one read, eight lamps set to the colour they have.
void BotonesTick(benchmark::State& state) {
    botones::Form1 window;
    window.load();
    window.Timer1->stop();
    inpout::Out32(inpout::kPuerto, 0x5A);
    for (auto _ : state) QMetaObject::invokeMethod(window.Timer1, "timeout", Qt::DirectConnection);
    if (window.lamps()[1]->color() != QColor(0, 0, 255)) state.SkipWithError("lamps not painted");
}
BENCHMARK(BotonesTick);

}  // namespace

int main(int argc, char** argv) {
    const testing_support::TempDir dir;
    ::setenv("INPOUT32_DEVICE", ("sim:" + dir.file("io-space")).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
