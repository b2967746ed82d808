// SPDX-License-Identifier: MIT
#include "port/inpout.h"

#include <type_traits>

#include "hexaddress.h"
#include "port/loadersearch.h"

#ifdef _WIN32
#include <windows.h>

#include "win32/error.h"
#else
#include <dlfcn.h>
#endif

namespace inpout {

namespace {

std::string describeAddress(std::int16_t port) {
    return "I/O address " + std::to_string(static_cast<std::uint16_t>(port)) + " (" +
           portlib::hexAddress(static_cast<std::uint16_t>(port)) + ")";
}

}  // namespace

// What differs between platforms: how a library is loaded and unloaded, and how the loader says
// why it failed (where it searched is loadersearch.h's).
#ifdef _WIN32

const char* const kLibraryFile = "inpout32.dll";

namespace {
#define PORT_CALL WINAPI
using Module = HMODULE;
// Only from the program's own folder and the system folder: never from the current folder or
// PATH, where anyone who can leave a file could plant a library.
Module openModule(const char* file) {
    return ::LoadLibraryExW(win32::widen(file).c_str(), nullptr,
                            LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}
void* findSymbol(Module module, const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(module, name));
}
void closeModule(Module module) { ::FreeLibrary(module); }
std::string loaderError() { return win32::windowsMessage(::GetLastError()); }
}  // namespace

#else

const char* const kLibraryFile = "libinpout32.so";

namespace {
#define PORT_CALL
using Module = void*;
Module openModule(const char* file) { return ::dlopen(file, RTLD_NOW | RTLD_LOCAL); }
void* findSymbol(Module module, const char* name) { return ::dlsym(module, name); }
void closeModule(Module module) { ::dlclose(module); }
std::string loaderError() {
    const char* reason = ::dlerror();
    return reason ? reason : "unknown reason";
}
}  // namespace

#endif

struct Library::Impl {
    using InpFunction = short(PORT_CALL*)(short);
    using OutFunction = void(PORT_CALL*)(short, short);
    using ErrorFunction = const char*(PORT_CALL*)();
    struct Unload {
        void operator()(Module module) const { closeModule(module); }
    };

    std::unique_ptr<std::remove_pointer_t<Module>, Unload> module;
    InpFunction inp = nullptr;
    OutFunction out = nullptr;
    ErrorFunction error = nullptr;

    void load(const std::string& file) {
        if (module) return;
        module.reset(openModule(file.c_str()));
        if (!module) {
            const std::string reason = loaderError();
            throw PortError("cannot load the port library " + file + ": " + reason +
                            whereToInstall());
        }
        // Our own library reports why a call failed; the platform's has no such function.
        error = reinterpret_cast<ErrorFunction>(findSymbol(module.get(), "Inpout32Error"));
    }

    template <class Function>
    void bind(const std::string& file, const char* name, Function& function) {
        load(file);
        if (function) return;
        function = reinterpret_cast<Function>(findSymbol(module.get(), name));
        if (!function)
            throw PortError("the port library " + file + " has no function " + name + ": " +
                            loaderError() + ". Install a port library that provides it.");
    }
};

Library::Library(std::string file) : file_(std::move(file)), impl_(std::make_unique<Impl>()) {}

Library::~Library() = default;

std::int16_t Library::inp(std::int16_t port) {
    impl_->bind(file_, "Inp32", impl_->inp);
    const std::int16_t value = impl_->inp(port);
    // A library without a failure report (the platform's own) is taken at its word.
    if (impl_->error)
        if (const char* reason = impl_->error())
            throw PortError("reading " + describeAddress(port) + " failed: " + reason);
    return value;
}

void Library::out(std::int16_t port, std::int16_t value) {
    impl_->bind(file_, "Out32", impl_->out);
    impl_->out(port, value);
    if (impl_->error)
        if (const char* reason = impl_->error())
            throw PortError("writing " + std::to_string(value) + " to " + describeAddress(port) +
                            " failed: " + reason);
}

namespace {

PortDriver* installed = nullptr;

PortDriver& driver() {
    if (installed) return *installed;
    // Bound at the first call and kept until the program ends.
    static Library library(kLibraryFile);
    return library;
}

}  // namespace

void setDriver(PortDriver* driver) { installed = driver; }

std::int16_t Inp32(std::int16_t port) { return driver().inp(port); }

void Out32(std::int16_t port, std::int16_t value) { driver().out(port, value); }

}  // namespace inpout
