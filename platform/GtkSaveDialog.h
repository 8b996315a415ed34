#pragma once
// The GTK 3 file chooser behind GetSaveFileNameA: libgtk-3 is loaded on first use and kept.
#include "platform/WinDialogs.h"

#include <string>
#include <utility>
#include <vector>

// The (description, pattern) pairs of a Win32 filter text; the pairs stop at the first empty
// description or pattern.
std::vector<std::pair<std::string, std::string>> splitDialogFilter(LPCSTR filter);

// Copies `path` into the record's file buffer and sets the name and extension offsets; FALSE
// when the path does not fit.
BOOL storeDialogAnswer(OPENFILENAMEA* ofn, const std::string& path, DWORD filterIndex);

// FALSE without a usable display or when GTK cannot be loaded.
BOOL showGtkSaveDialog(OPENFILENAMEA* ofn);
