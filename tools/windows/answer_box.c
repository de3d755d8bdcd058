/* Answers a message box of a Windows program for the tests, as a bidder
 * would: presses the default button ("Next", "Install") of the program's
 * window whose title begins with TITLE until a message box of that title
 * shows, writes the
 * box's text to TEXT_FILE (UTF-8), and presses the box's button BUTTON
 * (IDRETRY 4, IDCANCEL 2, IDYES 6, IDNO 7).
 * Usage: answer_box.exe TITLE BUTTON TEXT_FILE SECONDS
 * Exits 0 once the box is answered and gone, 1 when none showed (or it
 * stayed) within SECONDS. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

/* A message box keeps its text in a static control of this id. */
#define BOX_TEXT_ID 0xFFFF

struct search {
    const wchar_t* title;
    HWND window; /* the program's window: a dialog without the box's text */
    HWND box;
};

static BOOL CALLBACK look_at(HWND hwnd, LPARAM data)
{
    struct search* search = (struct search*)data;
    wchar_t title[512];
    wchar_t class_name[64];
    /* The installer's window adds the page's name to the title. */
    if (!IsWindowVisible(hwnd) || !GetWindowTextW(hwnd, title, 512)
        || wcsncmp(title, search->title, wcslen(search->title)) != 0)
        return TRUE;
    if (!GetClassNameW(hwnd, class_name, 64) || wcscmp(class_name, L"#32770") != 0)
        return TRUE;
    if (GetDlgItem(hwnd, BOX_TEXT_ID))
        search->box = hwnd;
    else
        search->window = hwnd;
    return TRUE;
}

static int write_text(const wchar_t* path, HWND box)
{
    wchar_t text[4096];
    char utf8[16384];
    const int length = GetDlgItemTextW(box, BOX_TEXT_ID, text, 4096);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, utf8, sizeof utf8, NULL, NULL);
    FILE* file = _wfopen(path, L"wb");
    if (!file)
        return 0;
    const int written = fwrite(utf8, 1, (size_t)bytes, file) == (size_t)bytes;
    return fclose(file) == 0 && written;
}

int wmain(int argc, wchar_t** argv)
{
    if (argc != 5) {
        fputs("usage: answer_box.exe TITLE BUTTON TEXT_FILE SECONDS\n", stderr);
        return 2;
    }
    const int button = _wtoi(argv[2]);
    const DWORD deadline = GetTickCount() + 1000u * (DWORD)_wtoi(argv[4]);
    while ((LONG)(GetTickCount() - deadline) < 0) {
        struct search search = {argv[1], NULL, NULL};
        EnumWindows(look_at, (LPARAM)&search);
        if (search.box) {
            if (!write_text(argv[3], search.box))
                return 2;
            /* The box's own button, as a click on it. */
            PostMessageW(search.box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                         (LPARAM)GetDlgItem(search.box, button));
            /* Gone before the next box is looked for. */
            while (IsWindow(search.box) && (LONG)(GetTickCount() - deadline) < 0)
                Sleep(100);
            return IsWindow(search.box) ? 1 : 0;
        }
        if (search.window) {
            const HWND next = GetDlgItem(search.window, IDOK);
            if (next && IsWindowEnabled(next))
                PostMessageW(search.window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)next);
        }
        Sleep(700);
    }
    return 1;
}
