#pragma once
// The common Save-As dialog, in the shape of the Win32 call. A host (or a test) can install its
// own provider; without one, a GTK 3 file chooser is shown when a display is present. GTK is
// loaded at run time, so nothing that links the platform layer links GTK.
#include "platform/WinTypes.h"

typedef void* HWND;

// OFN_* flags that the dialog honours.
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;

// The fields of the record's version-4 form; lStructSize must be sizeof(OPENFILENAMEA).
struct OPENFILENAMEA {
    DWORD lStructSize;
    HWND hwndOwner;
    void* hInstance;
    LPCSTR lpstrFilter;        // pairs of NUL-terminated description and pattern, then a NUL
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;        // 1-based; 0 selects the first pair; the chosen pair on return
    LPSTR lpstrFile;           // initial name on entry, absolute chosen path on return
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;          // offset of the file name in lpstrFile on return
    WORD nFileExtension;       // offset of the extension (after the '.'), 0 when there is none
    LPCSTR lpstrDefExt;
    intptr_t lCustData;
    void* lpfnHook;
    LPCSTR lpTemplateName;
};

// Shows the dialog. FALSE when it was cancelled, failed, or no dialog can be shown (no provider
// and no display); TRUE with the chosen absolute path in lpstrFile and the chosen filter's
// 1-based index in nFilterIndex.
BOOL GetSaveFileNameA(OPENFILENAMEA* ofn);

// A provider answers in place of the system dialog: it fills the record as GetSaveFileNameA
// would. Installing null goes back to the system dialog. Returns the provider it replaced.
typedef BOOL (*SaveFileDialogProvider)(OPENFILENAMEA* ofn, void* context);
SaveFileDialogProvider SetSaveFileDialogProvider(SaveFileDialogProvider provider, void* context);
