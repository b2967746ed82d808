// SPDX-License-Identifier: MIT
// The handles a child process inherits, named one by one (PROC_THREAD_ATTRIBUTE_HANDLE_LIST), so
// that it gets those and no other inheritable handle of ours: the link's ssh, the port's keeper.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "win32/error.h"

namespace win32 {

// The list of handles a child inherits, owned; for CreateProcessW with a STARTUPINFOEXW and
// EXTENDED_STARTUPINFO_PRESENT. what names the child in the error.
class InheritedHandles {
public:
    InheritedHandles(std::vector<HANDLE> handles, const std::string& what)
        : handles_(std::move(handles)) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size))
            throwLastError("cannot list the handles " + what + " inherits");
        if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                         handles_.data(), handles_.size() * sizeof(HANDLE), nullptr,
                                         nullptr)) {
            ::DeleteProcThreadAttributeList(list_);
            throwLastError("cannot list the handles " + what + " inherits");
        }
    }
    ~InheritedHandles() { ::DeleteProcThreadAttributeList(list_); }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;
    LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

private:
    std::vector<HANDLE> handles_;
    std::vector<char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace win32
