#include "platform/WinDialogs.h"

#include "platform/GtkSaveDialog.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex providerMutex;
SaveFileDialogProvider installedProvider = nullptr;
void* installedContext = nullptr;

bool displayPresent()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

} // namespace

std::vector<std::pair<std::string, std::string>> splitDialogFilter(LPCSTR filter)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    if (filter == nullptr)
        return pairs;
    const char* p = filter;
    while (*p) {
        std::string description = p;
        p += description.size() + 1;
        if (*p == '\0')
            break;
        std::string pattern = p;
        p += pattern.size() + 1;
        pairs.emplace_back(std::move(description), std::move(pattern));
    }
    return pairs;
}

BOOL storeDialogAnswer(OPENFILENAMEA* ofn, const std::string& path, DWORD filterIndex)
{
    if (path.empty() || path.size() + 1 > ofn->nMaxFile || path.size() > 0xFFFF)
        return FALSE;
    std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
    size_t slash = path.find_last_of("/\\");
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.find_last_of('.');
    ofn->nFileOffset = static_cast<WORD>(nameStart);
    ofn->nFileExtension = (dot != std::string::npos && dot >= nameStart) ? static_cast<WORD>(dot + 1) : 0;
    ofn->nFilterIndex = filterIndex;
    return TRUE;
}

BOOL GetSaveFileNameA(OPENFILENAMEA* ofn)
{
    if (ofn == nullptr || ofn->lStructSize != sizeof(OPENFILENAMEA) || ofn->lpstrFile == nullptr ||
        ofn->nMaxFile == 0)
        return FALSE;
    SaveFileDialogProvider provider;
    void* context;
    {
        std::lock_guard<std::mutex> lock(providerMutex);
        provider = installedProvider;
        context = installedContext;
    }
    if (provider) {
        BOOL answered = provider(ofn, context);
        // The caller reads the buffer as a text: never hand back one without its NUL.
        if (answered && std::memchr(ofn->lpstrFile, '\0', ofn->nMaxFile) == nullptr)
            return FALSE;
        return answered ? TRUE : FALSE;
    }
    if (!displayPresent())
        return FALSE;
    return showGtkSaveDialog(ofn);
}

SaveFileDialogProvider SetSaveFileDialogProvider(SaveFileDialogProvider provider, void* context)
{
    std::lock_guard<std::mutex> lock(providerMutex);
    SaveFileDialogProvider previous = installedProvider;
    installedProvider = provider;
    installedContext = context;
    return previous;
}
