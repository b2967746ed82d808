// SPDX-License-Identifier: MIT
#include "port/inpout.h"

#include <string_view>
#include <type_traits>

#include "hexaddress.h"

#ifdef _WIN32
#include <windows.h>

#include "win32/error.h"
#else
#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>

#include <cstdlib>
#include <filesystem>
#endif

namespace inpout {

namespace {

std::string describeAddress(std::int16_t port) {
    return "I/O address " + std::to_string(static_cast<std::uint16_t>(port)) + " (" +
           portlib::hexAddress(static_cast<std::uint16_t>(port)) + ")";
}

}  // namespace

// What differs between platforms: how a library is loaded, searched and unloaded, and how the
// loader says why it failed.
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
// The folders the library is loaded from: the program's own and the system folder, never the
// current one or PATH.
std::string whereToInstall() { return ". Install it beside the program or in the system folder."; }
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
// The folders of a search list such as LD_LIBRARY_PATH or a run path, $ORIGIN standing for the
// program's folder, joined with ", "; an empty entry is the current folder.
std::string folderList(std::string_view list, const std::string& origin) {
    std::string folders;
    for (;;) {
        const std::size_t end = list.find(':');
        std::string folder(list.substr(0, end));
        for (std::string_view name : {"${ORIGIN}", "$ORIGIN"})
            for (std::size_t at; (at = folder.find(name)) != std::string::npos;)
                folder.replace(at, name.size(), origin);
        folders += (folders.empty() ? "" : ", ") +
                   (folder.empty() ? "the current folder"
                                   : std::filesystem::path(folder).lexically_normal().string());
        if (end == std::string_view::npos) return folders;
        list.remove_prefix(end + 1);
    }
}

// The program's own run path (DT_RUNPATH, or the older DT_RPATH), as written in it.
std::string_view programRunPath() {
    std::string_view runPath;
    void* self = ::dlopen(nullptr, RTLD_LAZY);
    if (!self) return runPath;
    link_map* map = nullptr;
    if (::dlinfo(self, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_ld) {
        const char* strings = nullptr;
        ElfW(Xword) runPathAt = 0, rpathAt = 0;
        bool hasRunPath = false, hasRpath = false;
        for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry) {
            if (entry->d_tag == DT_STRTAB)
                strings = reinterpret_cast<const char*>(entry->d_un.d_ptr);
            else if (entry->d_tag == DT_RUNPATH)
                hasRunPath = true, runPathAt = entry->d_un.d_val;
            else if (entry->d_tag == DT_RPATH)
                hasRpath = true, rpathAt = entry->d_un.d_val;
        }
        if (strings && (hasRunPath || hasRpath))
            runPath = strings + (hasRunPath ? runPathAt : rpathAt);
    }
    ::dlclose(self);
    return runPath;
}

// Where the loader looks for the library by name: LD_LIBRARY_PATH (ignored for a program with
// raised privileges), the program's run path, then the system's library folders.
std::string whereToInstall() {
    std::error_code error;
    const std::string origin =
        std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string();
    std::string searched;
    const char* libraryPath = ::getauxval(AT_SECURE) ? nullptr : std::getenv("LD_LIBRARY_PATH");
    if (libraryPath && *libraryPath)
        searched += folderList(libraryPath, origin) + " (LD_LIBRARY_PATH), ";
    if (const std::string_view runPath = programRunPath(); !runPath.empty())
        searched += folderList(runPath, origin) + " (the program's run path), ";
    return ". The loader looked in " + searched +
           "then in the system's library folders: install it in one of them, or add the folder "
           "that holds it to LD_LIBRARY_PATH.";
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
