// SPDX-License-Identifier: MIT
// How long efecto's pause between two steps takes on this processor at its shortest: runs the
// same pause, built the same way, a few times and prints the least processor time one took, in
// microseconds. Processor time, not time on the clock: a busy machine makes a pause last longer
// on the clock but not shorter, so this is a lower bound on the time between two steps of the
// running program, whatever else the machine does.
// Usage: pause_time SLIDER_POSITION
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "efecto/secuencia.h"

namespace {

std::int64_t threadMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pause_time SLIDER_POSITION\n");
        return 2;
    }
    const std::int32_t velocidad = efecto::velocidadDe(std::atoi(argv[1]));
    std::int64_t least = std::numeric_limits<std::int64_t>::max();
    for (int run = 0; run < 5; ++run) {
        const std::int64_t start = threadMicroseconds();
        efecto::pausa(velocidad);
        const std::int64_t took = threadMicroseconds() - start;
        if (took < least) least = took;
    }
    std::printf("%lld\n", static_cast<long long>(least));
    return 0;
}
