/*
 * Serves the Save-As call from an installed provider when there is one, otherwise from a GTK
 * dialog when a display is present. The provider and its context are swapped together under one
 * mutex.
 */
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

BOOL GetSaveFileNameA(OPENFILENAMEA* ofn)
{
    // Fails without showing anything when the record has the wrong size or no output buffer.
    if (ofn == nullptr || ofn->lStructSize != sizeof(OPENFILENAMEA) || ofn->lpstrFile == nullptr ||
        ofn->nMaxFile == 0)
        return FALSE;
    SaveFileDialogProvider provider;
    void* context;
    {
        // Both are copied under the lock and the provider runs outside it, so a provider may
        // install another provider without deadlocking on the mutex.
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
