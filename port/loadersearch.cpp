// SPDX-License-Identifier: MIT
#include "port/loadersearch.h"

#ifndef _WIN32
#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#endif

namespace inpout {

#ifdef _WIN32

// The folders the library is loaded from: the program's own and the system folder, never the
// current one or PATH.
std::string whereToInstall() { return ". Install it beside the program or in the system folder."; }

#else

namespace {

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

}  // namespace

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

#endif

}  // namespace inpout
