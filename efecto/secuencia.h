// SPDX-License-Identifier: MIT
// The light chaser as plain values: the byte written at each step of the two sequences, the
// speed count taken from the slider, and the busy-wait between steps.
#pragma once

#include <cstdint>

namespace efecto {

// The direction the lit bit walks: towards bit 0 ("Rotar a la Derecha") or towards bit 7
// ("Rotar a la Izquierda").
enum class Sentido { Derecha, Izquierda };

inline constexpr int kPasos = 8;  // steps in one round of a sequence, one per data line

// The byte written at step i (0 to 7) of a round: 128, 64 … 1 to the right, 1, 2 … 128 to the
// left. Exactly one bit is set.
constexpr std::int16_t paso(Sentido sentido, int i) {
    const int bit = sentido == Sentido::Derecha ? kPasos - 1 - i : i;
    return static_cast<std::int16_t>(1 << bit);
}

// The speed count for a slider position: the position times 10.
constexpr std::int32_t velocidadDe(int posicion) { return posicion * 10; }

// How many passes pausa makes for a speed count: velocidad × 7000 + 1 (none below zero).
constexpr std::int64_t pasadas(std::int32_t velocidad) {
    return velocidad < 0 ? 0 : std::int64_t{velocidad} * 7000 + 1;
}

// A pass that does nothing besides the counting itself.
struct SinObservar {
    void operator()() const {}
};

// The pause between two steps: counts from 0 up to velocidad × 7000, both ends included, doing
// nothing else; velocidad is read once, here. It processes no events and never sleeps: its
// length in time is what the passes take on this processor. pass runs once per pass, so that a
// test can count them.
template <class Pass = SinObservar>
void pausa(std::int32_t velocidad, Pass&& pass = {}) {
    const std::int64_t last = pasadas(velocidad) - 1;
    // The counter is volatile: every pass must load and store it, so the compiler can neither
    // drop the loop nor fold it into a single assignment.
    volatile std::int64_t i = 0;
    while (i <= last) {
        pass();
        i = i + 1;
    }
}

}  // namespace efecto
