// SPDX-License-Identifier: MIT
// The entry points of the port library (libinpout32.so, and inpout32.dll on Windows). The
// backend is chosen by INPOUT32_DEVICE and opened at the first call, with its keeper
// (keeper/keeperlink.h), which zeroes the port if the program vanishes; a call that cannot reach
// it, or whose port cannot be kept, leaves the reason for Inpout32Error. No exception ever leaves
// the library.
#include "inpout32.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "libinpout32/backend.h"
#include "libinpout32/keeper/keeperlink.h"

#ifdef _WIN32
#include <windows.h>

#include "libinpout32/link/linkport.h"

#define INPOUT32_EXPORT extern "C" __declspec(dllexport)
#else
#define INPOUT32_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace portlib {
namespace {

std::mutex openMutex;
// Destroyed after the backend (the reverse of this order), at the program's orderly end: the
// goodbye comes last.
KeeperLink keeper;
std::unique_ptr<Backend> opened;
std::atomic<Backend*> ready{nullptr};

thread_local std::string lastError;
thread_local bool lastFailed = false;

Backend& backend() {
    if (Backend* b = ready.load(std::memory_order_acquire)) return *b;
    std::lock_guard lock(openMutex);
    if (!opened) {
#ifdef _WIN32
        // Read through Windows' own environment; only the simulated port, kept by its file, has
        // a keeper there.
        const char* setting = nullptr;
        std::unique_ptr<Backend> port = openBackend();
#else
        const char* setting = std::getenv("INPOUT32_DEVICE");
        std::unique_ptr<Backend> port = openBackend(setting);
#endif
        // A port that cannot be kept is not used: the program would run without its promise.
        keeper = KeeperLink::start(port->keeping(), setting, keeperPath());
        opened = std::move(port);
        ready.store(opened.get(), std::memory_order_release);
    }
    return *opened;
}

void succeeded() { lastFailed = false; }

void failed(const char* reason) {
    try {
        lastError = reason;
    } catch (...) {
        lastError.clear();  // out of memory: an empty reason still reports the failure
    }
    lastFailed = true;
}

}  // namespace
}  // namespace portlib

using namespace portlib;

#ifdef _WIN32
// When the process ends, Windows ends its other threads before this library's own end, which
// runs the destructors: a link, whose threads are gone, is ended without them (an orderly end
// where it can be) and its destructor, which would wait for them, is not run. The library is
// never unloaded before that while a link is open (linkprocess_windows.cpp).
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID ending) {
    if (reason == DLL_PROCESS_DETACH && ending != nullptr) {
        if (auto* link = dynamic_cast<LinkPort*>(ready.load(std::memory_order_acquire))) {
            link->endWithoutThreads();
            static_cast<void>(opened.release());
        }
    }
    return TRUE;
}
#endif

INPOUT32_EXPORT short INPOUT32_CALL Inp32(short port) {
    try {
        const std::uint8_t value = backend().read(static_cast<std::uint16_t>(port));
        succeeded();
        return value;
    } catch (const std::exception& e) {
        failed(e.what());
    } catch (...) {
        failed("unexpected failure in the port library");
    }
    return 0;
}

INPOUT32_EXPORT void INPOUT32_CALL Out32(short port, short value) {
    try {
        backend().write(static_cast<std::uint16_t>(port), static_cast<std::uint8_t>(value & 0xFF));
        succeeded();
    } catch (const std::exception& e) {
        failed(e.what());
    } catch (...) {
        failed("unexpected failure in the port library");
    }
}

INPOUT32_EXPORT const char* INPOUT32_CALL Inpout32Error(void) {
    return lastFailed ? lastError.c_str() : nullptr;
}
