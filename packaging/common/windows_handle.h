#pragma once

#ifdef _WIN32
#include <windows.h>

// A Windows file handle closed when it goes out of scope.
class WindowsHandle {
public:
    explicit WindowsHandle(HANDLE handle)
        : handle_(handle)
    {
    }
    ~WindowsHandle()
    {
        if (valid())
            CloseHandle(handle_);
    }
    WindowsHandle(const WindowsHandle&) = delete;
    WindowsHandle& operator=(const WindowsHandle&) = delete;

    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};
#endif
