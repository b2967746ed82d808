// SPDX-License-Identifier: MIT
// The efecto window driven for real on the offscreen platform, its port calls recorded. A
// sequence runs inside the click handler of its option button, as it does for a user; the test
// acts on it from the sequence's own event processing, through actions it posts after chosen
// writes, and the click returns when the program has ended.
#include <malloc.h>

#include <QAction>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "efecto/form1.h"
#include "support/windowtest.h"

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime; GCC ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

using testing_support::kBlue;
using testing_support::RecordingPort;
using testing_support::toList;

namespace {

// The recording port, plus a script: an action posted after a chosen write runs in the event
// processing of the step that made it. A sequence that runs away ends with a port failure
// instead of hanging the test. It passes every call on to the recorder it holds.
class ScriptedPort final : public inpout::PortDriver {
public:
    ScriptedPort() = default;
    ScriptedPort(const ScriptedPort&) = delete;
    ScriptedPort& operator=(const ScriptedPort&) = delete;

    std::int16_t inp(std::int16_t port) override { return recorder.inp(port); }
    void out(std::int16_t port, std::int16_t value) override {
        recorder.out(port, value);
        ++writes;
        if (writes > runawayLimit) throw inpout::PortError("the sequence ran away");
        if (const auto action = script.find(writes); action != script.end())
            QMetaObject::invokeMethod(context, action->second, Qt::QueuedConnection);
        if (afterEachWrite) afterEachWrite(value);
    }

    // Runs action in the event processing that follows write number `write` (1 = the load's).
    void after(long write, std::function<void()> action) { script[write] = std::move(action); }

    RecordingPort recorder;
    long writes = 0;
    long runawayLimit = 100000;
    QObject* context = nullptr;
    std::map<long, std::function<void()>> script;
    std::function<void(std::int16_t)> afterEachWrite;
};

// The window, noting the speed count each pause starts with and how many writes came before it.
class Window final : public efecto::Form1 {
public:
    explicit Window(const ScriptedPort& port) : port_(port) {}

    struct Pause {
        long afterWrite;
        std::int32_t velocidad;
        friend bool operator==(const Pause&, const Pause&) = default;
    };
    std::vector<Pause> pauses;

protected:
    void pausa() override {
        pauses.push_back({port_.writes, velocidad});
        Form1::pausa();
    }

private:
    const ScriptedPort& port_;
};

// The byte the lamps show: bit n for a blue lamp n. -1 when a lamp is neither blue nor white.
int lampByte(const efecto::Form1& window) {
    return testing_support::lampByte(window.lamps(), kBlue);
}

// Bytes in use on the heap, from the allocator that serves this build.
std::size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

std::uintptr_t frameAddress() {
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

}  // namespace

class TestEfecto : public QObject, testing_support::WindowTest<Window, ScriptedPort> {
    Q_OBJECT

private slots:
    void init() {
        start();
        port_->context = window_.get();
    }
    void cleanup() { stop(); }

    void frameIsAsDesigned() {
        showLoaded();
        QCOMPARE(window_->windowTitle(), QStringLiteral("Control del puerto paralelo: Efecto"));
        QCOMPARE(window_->centralWidget()->size(), QSize(463, 413));
        QVERIFY(window_->windowIcon().isNull());  // the platform's default
        QCOMPARE(window_->Timer1->interval(), 25);

        QCOMPARE(window_->Frame5->title(), QStringLiteral("Efecto"));
        QCOMPARE(window_->Frame2->title(), QStringLiteral("Velocidad"));
        QCOMPARE(window_->Frame1->title(), QStringLiteral("Escoger Secuencia"));
        QCOMPARE(window_->Frame5->geometry(), QRect(48, 64, 73, 225));
        QCOMPARE(window_->Slider1->geometry(), QRect(136, 24, 25, 265));
        QCOMPARE(window_->Slider1->orientation(), Qt::Vertical);
        QCOMPARE(window_->Slider1->minimum(), 0);
        QCOMPARE(window_->Slider1->maximum(), 100);
        QCOMPARE(window_->boton1->text(), QStringLiteral("Rotar a la &Derecha"));
        QCOMPARE(window_->boton2->text(), QStringLiteral("Rotar a la &Izquierda"));
        QCOMPARE(window_->boton2->geometry(), QRect(24, 56, 121, 25));
        // The option buttons have no font of their own: the dialog font, not the frame's.
        for (const QPushButton* boton : {window_->boton1, window_->boton2}) {
            QVERIFY(!boton->font().bold());
            QCOMPARE(boton->font().pointSizeF(), 8.25);
        }

        // The lamp column (test_window.cpp) is drawn above the Velocidad frame.
        for (int n = 0; n < 8; ++n) {
            const panel::Lamp* lamp = window_->lamps()[static_cast<std::size_t>(n)];
            const QPoint centre = lamp->mapTo(window_->centralWidget(), lamp->rect().center());
            QCOMPARE(window_->centralWidget()->childAt(centre), lamp);
        }
    }

    void loadZeroesThePortAndTheSliderRestsAtTheTop() {
        port_->recorder.poke(888, 0xFF);
        window_->load();  // asks for position 1000
        QCOMPARE(toList(port_->recorder.writes()), QList<int>{0});
        QCOMPARE(window_->Slider1->value(), 100);
        QCOMPARE(window_->velocidad, 1000);
        // The hidden option holds the selection: neither visible button is down.
        QVERIFY(window_->Option1->isChecked() && !window_->Option1->isVisibleTo(window_.get()));
        QVERIFY(window_->boton1->isCheckable() && !window_->boton1->isChecked());
        QVERIFY(window_->boton2->isCheckable() && !window_->boton2->isChecked());
    }

    void beforeAnyChoiceThePortStaysZero() {
        port_->recorder.poke(888, 0xFF);
        window_->load();
        window_->show();
        const auto reads = [this] {
            return std::count_if(
                port_->recorder.calls.begin(), port_->recorder.calls.end(),
                [](const auto& call) { return call.kind == testing_support::PortCall::Kind::Inp; });
        };
        QTRY_VERIFY(reads() >= 3);
        QCOMPARE(toList(port_->recorder.writes()), QList<int>{0});
        QCOMPARE(lampByte(*window_), 0);
    }

    void sequencesWriteOneBitPerStep_data() {
        QTest::addColumn<bool>("left");
        QTest::addColumn<QList<int>>("steps");
        QTest::newRow("Rotar a la Derecha")
            << false << QList<int>{128, 64, 32, 16, 8, 4, 2, 1, 128, 64, 32, 16};
        QTest::newRow("Rotar a la Izquierda")
            << true << QList<int>{1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8};
    }
    void sequencesWriteOneBitPerStep() {
        QFETCH(bool, left);
        QFETCH(QList<int>, steps);
        QPushButton* button = left ? window_->boton2 : window_->boton1;
        QPushButton* other = left ? window_->boton1 : window_->boton2;
        startAtFullSpeed();
        port_->after(1 + steps.size(), [this] {
            depthWhileRunning_ = window_->sequenceDepth();
            window_->mnexit->trigger();
        });
        QTest::mouseClick(button, Qt::LeftButton);

        QCOMPARE(toList(port_->recorder.writes()), QList<int>{0} + steps + QList<int>{0});
        for (const auto& call : port_->recorder.calls) QCOMPARE(call.port, 888);
        QCOMPARE(depthWhileRunning_, 1);
        QVERIFY(button->isChecked() && !other->isChecked() && !window_->Option1->isChecked());
        // A pause after every step but the one the program ended in.
        std::vector<Window::Pause> pauses;
        for (long write = 2; write <= steps.size(); ++write) pauses.push_back({write, 0});
        QVERIFY(window_->pauses == pauses);
    }

    void changingDirectionStartsTheOtherSequenceAtItsFirstStep_data() {
        QTest::addColumn<bool>("startLeft");
        QTest::addColumn<bool>("clickLeft");
        QTest::addColumn<QList<int>>("steps");  // the step during which the click comes is last
        QTest::addColumn<QList<int>>("after");
        QTest::newRow("right, then left while bit 4 is lit")
            << false << true << QList<int>{128, 64, 32, 16}
            << QList<int>{1, 2, 4, 8, 16, 32, 64, 128, 1};
        QTest::newRow("left, then right while bit 4 is lit")
            << true << false << QList<int>{1, 2, 4, 8, 16}
            << QList<int>{128, 64, 32, 16, 8, 4, 2, 1, 128};
        QTest::newRow("right, then left while bit 0 is lit")
            << false << true << QList<int>{128, 64, 32, 16, 8, 4, 2, 1} << QList<int>{1, 2, 4};
        QTest::newRow("right, then right again: no change")
            << false << false << QList<int>{128, 64, 32, 16} << QList<int>{8, 4, 2, 1, 128};
    }
    void changingDirectionStartsTheOtherSequenceAtItsFirstStep() {
        QFETCH(bool, startLeft);
        QFETCH(bool, clickLeft);
        QFETCH(QList<int>, steps);
        QFETCH(QList<int>, after);
        startAtFullSpeed();
        const long clickWrite = 1 + steps.size();
        const long lastWrite = clickWrite + after.size();
        port_->after(clickWrite, [this, clickLeft] {
            QTest::mouseClick(clickLeft ? window_->boton2 : window_->boton1, Qt::LeftButton);
        });
        port_->after(lastWrite, [this] { window_->mnexit->trigger(); });
        QTest::mouseClick(startLeft ? window_->boton2 : window_->boton1, Qt::LeftButton);

        QCOMPARE(toList(port_->recorder.writes()), QList<int>{0} + steps + after + QList<int>{0});
        QCOMPARE(window_->boton2->isChecked(), clickLeft);
        QCOMPARE(window_->boton1->isChecked(), !clickLeft);
        QCOMPARE(window_->maxSequenceDepth(), 1);
        // The new sequence takes its first step straight from the click, as the old one left it:
        // no pause between the click's step and the next write, unless nothing changed.
        const bool changed = startLeft != clickLeft;
        std::vector<Window::Pause> pauses;
        for (long write = 2; write < lastWrite; ++write)
            if (!changed || write != clickWrite) pauses.push_back({write, 0});
        QVERIFY(window_->pauses == pauses);
    }

    // Two clicks that wait together for a long pause to end: the sequence of the last click starts
    // from its first step, even when it is the direction that was running.
    void twoClicksInOnePauseStartTheLastClicksSequenceOver_data() {
        QTest::addColumn<bool>("startLeft");
        QTest::addColumn<QList<int>>("after");
        QTest::newRow("left running: right, then left")
            << true << QList<int>{1, 2, 4, 8, 16, 32, 64, 128, 1};
        QTest::newRow("right running: left, then right")
            << false << QList<int>{128, 64, 32, 16, 8, 4, 2, 1, 128};
    }
    void twoClicksInOnePauseStartTheLastClicksSequenceOver() {
        QFETCH(bool, startLeft);
        QFETCH(QList<int>, after);
        startAtFullSpeed();
        const QList<int> steps =
            startLeft ? QList<int>{1, 2, 4, 8, 16} : QList<int>{128, 64, 32, 16, 8};
        const long clickWrite = 1 + steps.size();
        port_->after(clickWrite, [this, startLeft] {
            QPushButton* other = startLeft ? window_->boton1 : window_->boton2;
            QPushButton* same = startLeft ? window_->boton2 : window_->boton1;
            QTest::mouseClick(other, Qt::LeftButton);
            QTest::mouseClick(same, Qt::LeftButton);
        });
        port_->after(clickWrite + after.size(), [this] { window_->mnexit->trigger(); });
        QTest::mouseClick(startLeft ? window_->boton2 : window_->boton1, Qt::LeftButton);

        QCOMPARE(toList(port_->recorder.writes()), QList<int>{0} + steps + after + QList<int>{0});
        QCOMPARE(window_->boton2->isChecked(), startLeft);
        QCOMPARE(window_->maxSequenceDepth(), 1);
    }

    void tenThousandChangesKeepTheStackAndTheHeapFlat() {
        constexpr int kWarmUp = 1000;
        constexpr int kChanges = 10000;
        constexpr std::uintptr_t kStackLimit = 256 * 1024;
        startAtFullSpeed();
        int changes = 0;
        std::uintptr_t lowest = UINTPTR_MAX, highest = 0;
        std::size_t heapAfterWarmUp = 0, heapAtEnd = 0;
        bool stackGrew = false;
        port_->runawayLimit = 10 * (kWarmUp + kChanges);
        // Every third write, the click on the other button; each click is handled in the
        // running sequence's event processing.
        port_->afterEachWrite = [&](std::int16_t) {
            if (port_->writes % 3 != 0) return;
            QMetaObject::invokeMethod(
                window_.get(),
                [&] {
                    port_->recorder.calls.clear();  // keep the records from growing
                    window_->pauses.clear();
                    const std::uintptr_t frame = frameAddress();
                    lowest = std::min(lowest, frame);
                    highest = std::max(highest, frame);
                    if (highest - lowest > kStackLimit) stackGrew = true;
                    if (changes == kWarmUp) heapAfterWarmUp = heapInUse();
                    if (changes == kWarmUp + kChanges || stackGrew) {
                        heapAtEnd = heapInUse();
                        window_->mnexit->trigger();
                        return;
                    }
                    ++changes;
                    QTest::mouseClick(
                        window_->boton1->isChecked() ? window_->boton2 : window_->boton1,
                        Qt::LeftButton);
                },
                Qt::QueuedConnection);
        };
        QTest::mouseClick(window_->boton1, Qt::LeftButton);

        QVERIFY2(!stackGrew, "the stack grew with the changes of direction");
        QCOMPARE(changes, kWarmUp + kChanges);
        QCOMPARE(window_->exitStatus(), 0);
        QCOMPARE(window_->maxSequenceDepth(), 1);
        QCOMPARE(window_->sequenceDepth(), 0);
        QCOMPARE(highest - lowest, std::uintptr_t{0});
        const auto grown =
            static_cast<long long>(heapAtEnd) - static_cast<long long>(heapAfterWarmUp);
        QVERIFY2(grown < 16 * 1024,
                 qPrintable(QStringLiteral("the heap grew by %1 bytes").arg(grown)));
    }

    void waysOutEndTheSequenceWithZero_data() {
        QTest::addColumn<int>("way");
        QTest::newRow("Salir") << 0;
        QTest::newRow("Ctrl+S") << 1;
        QTest::newRow("closing the window") << 2;
    }
    void waysOutEndTheSequenceWithZero() {
        QFETCH(int, way);
        window_->load();
        window_->show();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        window_->Slider1->setValue(0);
        port_->after(5, [this, way] {  // 16 is lit
            if (way == 0) window_->mnexit->trigger();
            if (way == 1) QTest::keyClick(window_.get(), Qt::Key_S, Qt::ControlModifier);
            if (way == 2) window_->close();
        });
        QTest::mouseClick(window_->boton1, Qt::LeftButton);

        QCOMPARE(toList(port_->recorder.writes()), (QList<int>{0, 128, 64, 32, 16, 0}));
        QVERIFY(window_->ended());
        QCOMPARE(window_->exitStatus(), 0);
        QCOMPARE(window_->sequenceDepth(), 0);
        QVERIFY(!window_->Timer1->isActive());
        QCOMPARE(window_->isVisible(), way != 2);
        const auto callsAtEnd = port_->recorder.calls.size();
        QTest::qWait(60);
        QCOMPARE(port_->recorder.calls.size(), callsAtEnd);  // nothing after the end
        QCOMPARE(port_->recorder.peek(888), 0);
    }

    void aFailingPortEndsTheSequenceWithAReport() {
        startAtFullSpeed();
        port_->after(4, [this] {
            window_->Timer1->stop();  // the next call to fail is the sequence's own write
            port_->recorder.failFromNow();
        });
        QTest::mouseClick(window_->boton1, Qt::LeftButton);

        QCOMPARE(toList(port_->recorder.writes()), (QList<int>{0, 128, 64, 32}));
        QVERIFY(window_->ended());
        QCOMPARE(window_->exitStatus(), 1);
        QCOMPARE(window_->sequenceDepth(), 0);
        QCOMPARE(presenter_->shown.size(), 1u);
        QVERIFY(presenter_->shown[0].icon == panel::MessagePresenter::Icon::Critical);
        QVERIFY(presenter_->shown[0].text.contains(QStringLiteral("gone away")));
    }

    void lampsFollowTheSequenceWhileItRuns() {
        window_->load();
        window_->show();
        // A little slower than full speed, so that the run spans several ticks in few writes.
        window_->Slider1->setValue(1);
        std::vector<int> shown;  // each new byte the lamps show, with what the tick had read
        bool matchesRead = true;
        port_->afterEachWrite = [&](std::int16_t) {
            QMetaObject::invokeMethod(
                window_.get(),
                [&] {
                    const int byte = lampByte(*window_);
                    if (byte == 0 || (!shown.empty() && shown.back() == byte)) return;
                    shown.push_back(byte);
                    const auto& calls = port_->recorder.calls;
                    const auto lastRead =
                        std::find_if(calls.rbegin(), calls.rend(), [](const auto& call) {
                            return call.kind == testing_support::PortCall::Kind::Inp;
                        });
                    matchesRead =
                        matchesRead && lastRead != calls.rend() && lastRead->value == byte;
                    if (shown.size() == 4) window_->mnexit->trigger();
                },
                Qt::QueuedConnection);
        };
        QTest::mouseClick(window_->boton1, Qt::LeftButton);

        QCOMPARE(window_->exitStatus(), 0);
        QCOMPARE(shown.size(), 4u);
        QVERIFY(matchesRead);
        for (int byte : shown) QCOMPARE(std::popcount(static_cast<unsigned>(byte)), 1);
    }

    void aSliderChangeTakesEffectAtTheNextPause() {
        startAtFullSpeed();
        port_->after(
            4, [this] { window_->Slider1->triggerAction(QAbstractSlider::SliderSingleStepAdd); });
        port_->after(6, [this] { window_->mnexit->trigger(); });
        QTest::mouseClick(window_->boton2, Qt::LeftButton);

        QCOMPARE(window_->Slider1->value(), 1);
        QVERIFY((window_->pauses == std::vector<Window::Pause>{{2, 0}, {3, 0}, {4, 10}, {5, 10}}));
    }

private:
    // Loads the window with the slider at 0: the sequences run as fast as they can.
    void startAtFullSpeed() {
        window_->load();
        window_->Slider1->setValue(0);
        QCOMPARE(window_->velocidad, 0);
    }

    int depthWhileRunning_ = 0;
};

QTEST_MAIN(TestEfecto)
#include "test_efecto.moc"
