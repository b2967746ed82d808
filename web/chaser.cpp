// SPDX-License-Identifier: MIT
#include "web/chaser.h"

namespace web {

bool ChaserSlots::take() {
    const std::lock_guard lock(mutex_);
    if (taken_ >= most_) return false;
    ++taken_;
    return true;
}

void ChaserSlots::give() {
    const std::lock_guard lock(mutex_);
    if (taken_ > 0) --taken_;
}

void Chaser::choose(efecto::Sentido sentido) {
    const int asked = static_cast<int>(sentido);
    if (pedido_.exchange(asked) == asked) return;
    ++eleccion_;
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
}

void Chaser::stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

void Chaser::run() {
    try {
        auto sentido = static_cast<efecto::Sentido>(pedido_.load());
        unsigned eleccion = eleccion_;
        int i = 0;
        while (!stopping_) {
            write_(efecto::paso(sentido, i));
            // Where the window handles its pending events: a choice made since is seen here.
            if (eleccion_ != eleccion) {
                eleccion = eleccion_;
                sentido = static_cast<efecto::Sentido>(pedido_.load());
                i = 0;
                continue;
            }
            efecto::pausa(velocidad_);
            i = (i + 1) % efecto::kPasos;
        }
    } catch (...) {
        // The port failed: the page's session sees it and ends.
        failed_ = true;
    }
}

}  // namespace web
