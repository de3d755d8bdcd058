// Holds a file open the way another program does on Windows (a reader
// showing the old package, a scanner, a word processor with its document):
//
//   file_holder PATH MILLISECONDS read|read-write|none
//
// opens PATH for reading, sharing it for reading only ("read"), for reading
// and writing ("read-write": a scanner looking at a file still being
// written) or not at all ("none"), but never for removing or renaming;
// prints "HELD" once it is open, holds it for MILLISECONDS and lets go.
// Exits 1 when the file cannot be opened.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int main()
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments || count != 4)
        return 2;
    const DWORD share = std::wcscmp(arguments[3], L"none") == 0         ? 0
                        : std::wcscmp(arguments[3], L"read-write") == 0 ? FILE_SHARE_READ | FILE_SHARE_WRITE
                                                                        : FILE_SHARE_READ;
    HANDLE file = CreateFileW(arguments[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open: error %lu\n", GetLastError());
        return 1;
    }
    std::puts("HELD");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(std::wcstoul(arguments[2], nullptr, 10)));
    CloseHandle(file);
    LocalFree(arguments);
    return 0;
}
