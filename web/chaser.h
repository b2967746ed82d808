// SPDX-License-Identifier: MIT
// efecto's light chaser on a thread of its own, for a page of parport web: the same steps and the
// same busy-wait pause as the window (efecto/secuencia.h), and the bound on how many run at once.
// Plain C++, no Qt.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "efecto/secuencia.h"

namespace web {

// How many chasers may run at once on one server: each keeps a processor busy.
class ChaserSlots {
public:
    explicit ChaserSlots(int most) : most_(most) {}
    int most() const { return most_; }
    // Takes a place; false when all are taken.
    bool take();
    void give();

private:
    std::mutex mutex_;
    int most_;
    int taken_ = 0;
};

// Runs the chosen sequence without end, as efecto's window does: write one bit, then pause for
// the speed count it finds; a new choice starts its sequence from the first step after
// pause. write is called on the chaser's thread.
class Chaser {
public:
    using Write = std::function<void(std::int16_t value)>;

    explicit Chaser(Write write) : write_(std::move(write)) {}
    // Stops the thread and waits for it: no write comes after it returns.
    ~Chaser() { stop(); }
    Chaser(const Chaser&) = delete;
    Chaser& operator=(const Chaser&) = delete;

    // The speed count (efecto::velocidadDe of the slider's position), read at each pause.
    void setVelocidad(std::int32_t velocidad) { velocidad_ = velocidad; }
    // Chooses a direction: starts the thread at the first choice; a choice of the direction
    // already asked for changes nothing.
    void choose(efecto::Sentido sentido);
    bool running() const { return thread_.joinable(); }
    // Stops the thread and waits for it. A write that failed ended it early: failed() says so.
    void stop();
    bool failed() const { return failed_; }

private:
    void run();

    Write write_;
    std::atomic<std::int32_t> velocidad_{efecto::velocidadDe(100)};
    std::atomic<int> pedido_{-1};        // the Sentido asked for, -1 before the first choice
    std::atomic<unsigned> eleccion_{0};  // how many choices were made
    std::atomic<bool> stopping_{false};
    std::atomic<bool> failed_{false};
    std::thread thread_;
};

}  // namespace web
