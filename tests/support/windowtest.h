// SPDX-License-Identifier: MIT
// What a window test sets up for each test function: a port stand-in installed in place of the
// port library, a presenter that records message boxes, and the window, made in that order and
// taken down in the reverse one. A Qt Test class derives from WindowTest and calls start() in
// init() and stop() in cleanup(), and showLoaded() where a test needs the window on the screen.
// Also: the lamp colours and the lists tests compare against.
#pragma once

#include <QColor>
#include <QList>
#include <QTest>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "panel/lamp.h"
#include "support/recordingport.h"
#include "support/recordingpresenter.h"

namespace testing_support {

// The lamp colours as the windows are described: off white, on blue (botones, efecto) or red
// (datos).
inline const QColor kWhite(255, 255, 255);
inline const QColor kBlue(0, 0, 255);
inline const QColor kRed(255, 0, 0);

// The byte a lamp row shows: bit n for lamp n in colour lit; -1 when a lamp is neither lit nor
// white.
inline int lampByte(const panel::LampRow& lamps, const QColor& lit) {
    int byte = 0;
    for (std::size_t n = 0; n < lamps.size(); ++n) {
        const QColor color = lamps[n]->color();
        if (color == lit)
            byte |= 1 << n;
        else if (color != kWhite)
            return -1;
    }
    return byte;
}

// Port values as a list QCOMPARE prints.
inline QList<int> toList(const std::vector<std::int16_t>& values) {
    return QList<int>(values.begin(), values.end());
}

// Sends Inp32 and Out32 to driver for as long as it lives.
class InstalledDriver {
public:
    explicit InstalledDriver(inpout::PortDriver& driver) { inpout::setDriver(&driver); }
    ~InstalledDriver() { inpout::setDriver(nullptr); }
    InstalledDriver(const InstalledDriver&) = delete;
    InstalledDriver& operator=(const InstalledDriver&) = delete;
};

// Sends the programs' message boxes to presenter for as long as it lives.
class InstalledPresenter {
public:
    explicit InstalledPresenter(panel::MessagePresenter& presenter) {
        panel::setMessagePresenter(&presenter);
    }
    ~InstalledPresenter() { panel::setMessagePresenter(nullptr); }
    InstalledPresenter(const InstalledPresenter&) = delete;
    InstalledPresenter& operator=(const InstalledPresenter&) = delete;
};

// Window is made by make when it is given (a table whose rows are different windows), else from
// the port when it takes one (a window that watches its port), else from nothing.
template <class Window, class Port = RecordingPort>
class WindowTest {
protected:
    void start(const std::function<std::unique_ptr<Window>()>& make = {}) {
        port_ = std::make_unique<Port>();
        driver_.emplace(*port_);
        presenter_ = std::make_unique<RecordingPresenter>();
        shownBoxes_.emplace(*presenter_);
        if (make)
            window_ = make();
        else if constexpr (std::is_constructible_v<Window, Port&>)
            window_ = std::make_unique<Window>(*port_);
        else if constexpr (std::is_default_constructible_v<Window>)
            window_ = std::make_unique<Window>();
    }
    // Runs the window's load step and shows it; fails the test when it never reaches the screen.
    void showLoaded() {
        window_->load();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
    void stop() {
        window_.reset();
        shownBoxes_.reset();
        presenter_.reset();
        driver_.reset();
        port_.reset();
    }

    std::unique_ptr<Port> port_;
    std::unique_ptr<RecordingPresenter> presenter_;
    std::unique_ptr<Window> window_;

private:
    std::optional<InstalledDriver> driver_;
    std::optional<InstalledPresenter> shownBoxes_;
};

}  // namespace testing_support
