/*
 * Routes libtiff's process-wide error and warning reports. While the calling thread has a
 * TiffCallScope open, errors are recorded on the innermost scope and warnings are dropped.
 * Otherwise both go to the handlers that install replaced.
 */
#include "export/TiffMessageHandlers.h"

#include <cstdarg>
#include <mutex>

#include <tiffio.h>

namespace Quorvel {

namespace {

// Innermost open scope of this thread. Each scope keeps the one it hid in outer_ and puts it back
// when destroyed, so scopes nest.
thread_local TiffCallScope* currentScope = nullptr;

std::mutex handlerMutex;
bool installed = false;
TIFFErrorHandler previousError = nullptr;
TIFFErrorHandler previousWarning = nullptr;

extern "C" void onTiffError(const char* module, const char* format, va_list arguments)
{
    if (currentScope != nullptr) {
        currentScope->recordError(module);
        return;
    }
    if (previousError != nullptr)
        previousError(module, format, arguments);
}

extern "C" void onTiffWarning(const char* module, const char* format, va_list arguments)
{
    if (currentScope != nullptr)
        return; // the exporter drops libtiff's warnings
    if (previousWarning != nullptr)
        previousWarning(module, format, arguments);
}

} // namespace

void installTiffMessageHandlers()
{
    std::lock_guard<std::mutex> lock(handlerMutex);
    // Without this guard, a second install would remember the exporter's own handlers as the
    // previous ones.
    if (installed)
        return;
    previousError = TIFFSetErrorHandler(onTiffError);
    previousWarning = TIFFSetWarningHandler(onTiffWarning);
    installed = true;
}

void restoreTiffMessageHandlers()
{
    std::lock_guard<std::mutex> lock(handlerMutex);
    if (!installed)
        return;
    TIFFSetErrorHandler(previousError);
    TIFFSetWarningHandler(previousWarning);
    installed = false;
}

TiffCallScope::TiffCallScope() : outer_(currentScope)
{
    currentScope = this;
}

TiffCallScope::~TiffCallScope()
{
    currentScope = outer_;
}

void TiffCallScope::recordError(const char* module)
{
    // Only the first error of a scope is kept; later ones leave module() as it is.
    if (failed_)
        return;
    failed_ = true;
    module_ = module ? module : "";
}

} // namespace Quorvel
