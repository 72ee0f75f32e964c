// Reads the licence page of a running installer as its user sees it: waits for the installer's
// window, steps from the welcome page to the licence page with Next, prints the text of the
// page's licence box (UTF-8) on stdout, and leaves the installer with Cancel.
//   quillmera-licence-page "WINDOW TITLE"
// Exits 0 with the text, 1 when the window, the page or its text did not appear within 60 s.
#include <cstring>
#include <cwchar>
#include <windows.h>

namespace {

HWND richEdit = nullptr;
const wchar_t *wantedTitle = nullptr;
HWND setup = nullptr;

// NSIS titles its window "NAME Setup" and may end the title with a blank.
BOOL CALLBACK findSetup(HWND window, LPARAM)
{
    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    if (IsWindowVisible(window) && GetWindow(window, GW_OWNER) == nullptr &&
        wcsncmp(title, wantedTitle, wcslen(wantedTitle)) == 0) {
        setup = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK findRichEdit(HWND window, LPARAM)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (wcsncmp(name, L"RichEdit", 8) == 0 && IsWindowVisible(window)) {
        richEdit = window;
        return FALSE;
    }
    return TRUE;
}

void say(const char *text)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, DWORD(strlen(text)), &written, nullptr);
}

// A button of a window by its control id, pressed as a click would.
bool press(HWND window, int id)
{
    const HWND button = GetDlgItem(window, id);
    if (!button || !IsWindowEnabled(button))
        return false;
    SendMessageW(button, BM_CLICK, 0, 0);
    return true;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2) {
        say("usage: quillmera-licence-page \"WINDOW TITLE\"\n");
        return 2;
    }
    wantedTitle = argv[1];
    for (int i = 0; i < 600 && !setup; ++i) {
        EnumWindows(findSetup, 0);
        if (!setup)
            Sleep(100);
    }
    if (!setup) {
        say("quillmera-licence-page: the installer's window did not appear within 60 s\n");
        return 1;
    }
    // The welcome page comes first; one Next (control id 1) leads to the licence, whose own
    // Next would accept it.
    Sleep(500);
    EnumChildWindows(setup, findRichEdit, 0);
    for (int i = 0; i < 300 && !richEdit && !press(setup, 1); ++i)
        Sleep(100);
    for (int i = 0; i < 300 && !richEdit; ++i) {
        Sleep(100);
        EnumChildWindows(setup, findRichEdit, 0);
    }
    if (!richEdit) {
        say("quillmera-licence-page: no licence page within 60 s\n");
        return 1;
    }
    const int length = int(SendMessageW(richEdit, WM_GETTEXTLENGTH, 0, 0));
    wchar_t *text =
        static_cast<wchar_t *>(HeapAlloc(GetProcessHeap(), 0, (length + 1) * sizeof(wchar_t)));
    const int got = int(SendMessageW(richEdit, WM_GETTEXT, WPARAM(length + 1), LPARAM(text)));
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, got, nullptr, 0, nullptr, nullptr);
    char *utf8 = static_cast<char *>(HeapAlloc(GetProcessHeap(), 0, bytes + 1));
    WideCharToMultiByte(CP_UTF8, 0, text, got, utf8, bytes, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8, DWORD(bytes), &written, nullptr);

    // Cancel, and Yes to the installer's "are you sure" box; posted, as the installer shows that
    // box from inside its handling of the click.
    const HWND cancel = GetDlgItem(setup, 2);
    if (cancel)
        PostMessageW(cancel, BM_CLICK, 0, 0);
    for (int i = 0; i < 100; ++i) {
        Sleep(100);
        HWND box = nullptr;
        while ((box = FindWindowExW(nullptr, box, L"#32770", nullptr)))
            if (GetWindow(box, GW_OWNER) == setup && press(box, IDYES))
                return got > 0 ? 0 : 1;
        if (!IsWindow(setup))
            break;
    }
    return got > 0 ? 0 : 1;
}
