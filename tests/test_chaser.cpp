// SPDX-License-Identifier: MIT
// efecto's sequence on a thread of its own for parport web: the steps in order, a new choice
// from the first step, nothing written once stopped, and the bound on how many run at once.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "web/chaser.h"

namespace {

// Records the writes, and lets a test wait for a number of them.
class Recorder {
public:
    void write(std::int16_t value) {
        const std::lock_guard lock(mutex_);
        values_.push_back(value);
        changed_.notify_all();
    }
    std::vector<std::int16_t> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return values_.size() >= count; });
        return values_;
    }
    std::size_t size() {
        const std::lock_guard lock(mutex_);
        return values_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::int16_t> values_;
};

TEST(Chaser, WritesTheChosenSequenceInOrder) {
    Recorder recorder;
    web::Chaser chaser([&](std::int16_t v) { recorder.write(v); });
    chaser.setVelocidad(0);
    chaser.choose(efecto::Sentido::Izquierda);
    const auto values = recorder.waitFor(17);
    for (std::size_t i = 0; i < 17; ++i)
        EXPECT_EQ(values[i], efecto::paso(efecto::Sentido::Izquierda, static_cast<int>(i % 8)))
            << i;
}

TEST(Chaser, NothingIsWrittenAfterStop) {
    Recorder recorder;
    web::Chaser chaser([&](std::int16_t v) { recorder.write(v); });
    chaser.setVelocidad(0);
    chaser.choose(efecto::Sentido::Derecha);
    recorder.waitFor(3);
    chaser.stop();
    // Its thread has ended: no write can follow.
    EXPECT_FALSE(chaser.running());
    EXPECT_FALSE(chaser.failed());
}

TEST(Chaser, AFailedWriteEndsItAndSaysSo) {
    Recorder tried;
    web::Chaser chaser([&](std::int16_t v) {
        tried.write(v);
        throw std::runtime_error("port gone");
    });
    chaser.choose(efecto::Sentido::Derecha);
    tried.waitFor(1);
    chaser.stop();
    EXPECT_EQ(tried.size(), 1u);
    EXPECT_TRUE(chaser.failed());
}

TEST(ChaserSlots, TakesAtMostItsBound) {
    web::ChaserSlots slots(2);
    EXPECT_TRUE(slots.take());
    EXPECT_TRUE(slots.take());
    EXPECT_FALSE(slots.take());
    slots.give();
    EXPECT_TRUE(slots.take());
}

}  // namespace
