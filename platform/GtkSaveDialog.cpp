/*
 * Shows GTK 3's save chooser for a Win32 OPENFILENAMEA record. libgtk-3 is opened and its
 * functions resolved at run time. The record's title, folders, initial name and filter text become
 * chooser settings, and an accepted path and its 1-based filter index are written back through
 * storeDialogAnswer. One mutex serialises the one-time load, gtk_init_check and each whole dialog.
 * Without GTK headers at build time, only a version that returns FALSE is compiled.
 */
#include "platform/GtkSaveDialog.h"

#if __has_include(<gtk/gtk.h>)
#include <gtk/gtk.h>
#define QV_GTK_HEADERS 1
#endif

#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <string>

std::vector<std::pair<std::string, std::string>> splitDialogFilter(LPCSTR filter)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    if (filter == nullptr)
        return pairs;
    const char* p = filter;
    // The filter text is NUL-separated strings ended by an empty one: "Text\0*.txt\0All\0*.*\0\0"
    // yields ("Text", "*.txt") and ("All", "*.*").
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
    // The buffer must hold the path and its NUL, and the offsets must fit a WORD, so paths longer
    // than 65535 characters are refused.
    if (path.empty() || path.size() + 1 > ofn->nMaxFile || path.size() > 0xFFFF)
        return FALSE;
    std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
    size_t slash = path.find_last_of("/\\");
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.find_last_of('.');
    ofn->nFileOffset = static_cast<WORD>(nameStart);
    // The extension counts only when the last dot lies in the file name. "/tmp/report.txt" gives
    // nFileOffset 5 and nFileExtension 12. "/tmp/a.b/file" has its dot at 6, before the name at 9,
    // so nFileExtension is 0.
    ofn->nFileExtension = (dot != std::string::npos && dot >= nameStart) ? static_cast<WORD>(dot + 1) : 0;
    ofn->nFilterIndex = filterIndex;
    return TRUE;
}

#ifdef QV_GTK_HEADERS

// One list drives both the GtkApi fields and their resolution, so the two stay in step.
#define QV_GTK_FUNCTIONS(X) \
    X(gtk_init_check) \
    X(gtk_file_chooser_dialog_new) \
    X(gtk_file_chooser_set_do_overwrite_confirmation) \
    X(gtk_file_chooser_set_current_name) \
    X(gtk_file_chooser_set_current_folder) \
    X(gtk_file_chooser_add_filter) \
    X(gtk_file_chooser_set_filter) \
    X(gtk_file_chooser_get_filter) \
    X(gtk_file_chooser_get_filename) \
    X(gtk_file_filter_new) \
    X(gtk_file_filter_set_name) \
    X(gtk_file_filter_add_pattern) \
    X(gtk_dialog_run) \
    X(gtk_widget_destroy) \
    X(gtk_events_pending) \
    X(gtk_main_iteration) \
    X(g_free)

namespace {

// GTK's entry points, typed from its own headers and resolved from the library loaded at run
// time; decltype does not reference the symbols, so nothing here links GTK.
struct GtkApi {
#define QV_DECLARE(name) decltype(&::name) name = nullptr;
    QV_GTK_FUNCTIONS(QV_DECLARE)
#undef QV_DECLARE
    bool loaded = false;
    // Kept apart from loaded because gtk_init_check must succeed once per process. After a failed
    // init, the next dialog tries again.
    bool initialised = false;
};

std::mutex gtkMutex;
GtkApi gtk;

bool loadGtk()
{
    // loaded is set only when every symbol resolved, so a partial load is retried on the next
    // call.
    if (gtk.loaded)
        return true;
    // Kept loaded for good: GTK cannot be unloaded once it has run.
    void* handle = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr)
        return false;
    bool complete = true;
#define QV_RESOLVE(name) \
    gtk.name = reinterpret_cast<decltype(gtk.name)>(dlsym(handle, #name));     \
    complete = complete && gtk.name != nullptr;
    QV_GTK_FUNCTIONS(QV_RESOLVE)
#undef QV_RESOLVE
    gtk.loaded = complete;
    return complete;
}

void flushEvents()
{
    // No GTK main loop runs between dialogs, so pending events, including those from destroying
    // the dialog, are processed here before returning.
    while (gtk.gtk_events_pending())
        gtk.gtk_main_iteration();
}

} // namespace

BOOL showGtkSaveDialog(OPENFILENAMEA* ofn)
{
    // Held for the whole dialog, so a second caller waits until the first dialog is closed.
    std::lock_guard<std::mutex> lock(gtkMutex);
    if (!loadGtk())
        return FALSE;
    if (!gtk.initialised) {
        if (!gtk.gtk_init_check(nullptr, nullptr))
            return FALSE;
        gtk.initialised = true;
    }

    const char* title = ofn->lpstrTitle ? ofn->lpstrTitle : "Save As";
    GtkWidget* dialog = gtk.gtk_file_chooser_dialog_new(title, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE,
                                                        "_Cancel", GTK_RESPONSE_CANCEL, "_Save",
                                                        GTK_RESPONSE_ACCEPT, nullptr);
    if (dialog == nullptr)
        return FALSE;
    auto* chooser = reinterpret_cast<GtkFileChooser*>(dialog);
    gtk.gtk_file_chooser_set_do_overwrite_confirmation(chooser,
                                                       (ofn->Flags & OFN_OVERWRITEPROMPT) ? TRUE : FALSE);
    if (ofn->lpstrInitialDir && *ofn->lpstrInitialDir)
        gtk.gtk_file_chooser_set_current_folder(chooser, ofn->lpstrInitialDir);

    // The initial name: a path places the chooser in its folder.
    std::string initial(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
    // Only '/' separates here, and this runs after lpstrInitialDir, so a path wins.
    // "/home/u/out.txt" sets the folder "/home/u/" and the name "out.txt".
    size_t slash = initial.find_last_of('/');
    if (slash != std::string::npos) {
        gtk.gtk_file_chooser_set_current_folder(chooser, initial.substr(0, slash + 1).c_str());
        initial.erase(0, slash + 1);
    }
    if (!initial.empty())
        gtk.gtk_file_chooser_set_current_name(chooser, initial.c_str());

    std::vector<GtkFileFilter*> filters;
    for (const auto& [description, patterns] : splitDialogFilter(ofn->lpstrFilter)) {
        GtkFileFilter* filter = gtk.gtk_file_filter_new();
        gtk.gtk_file_filter_set_name(filter, description.c_str());
        size_t start = 0;
        // The <= reads the piece after the last ';', and end > start skips empty pieces. "*.a;*.b"
        // (size 7) adds "*.a" (end 3), then "*.b" (end 7), then stops at start 8.
        while (start <= patterns.size()) {
            size_t end = patterns.find(';', start);
            if (end == std::string::npos)
                end = patterns.size();
            if (end > start)
                gtk.gtk_file_filter_add_pattern(filter, patterns.substr(start, end - start).c_str());
            start = end + 1;
        }
        gtk.gtk_file_chooser_add_filter(chooser, filter);
        filters.push_back(filter);
    }
    if (!filters.empty()) {
        // nFilterIndex is 1-based; 0 or a value past the last filter selects the first.
        size_t selected = ofn->nFilterIndex >= 1 && ofn->nFilterIndex <= filters.size() ? ofn->nFilterIndex - 1 : 0;
        gtk.gtk_file_chooser_set_filter(chooser, filters[selected]);
    }

    BOOL answered = FALSE;
    if (gtk.gtk_dialog_run(reinterpret_cast<GtkDialog*>(dialog)) == GTK_RESPONSE_ACCEPT) {
        gchar* name = gtk.gtk_file_chooser_get_filename(chooser);
        if (name != nullptr) {
            DWORD index = 0;
            GtkFileFilter* chosen = gtk.gtk_file_chooser_get_filter(chooser);
            // index stays 0 when the chooser's current filter is none of those added here.
            for (size_t i = 0; i < filters.size(); ++i)
                if (filters[i] == chosen)
                    index = static_cast<DWORD>(i + 1);
            // storeDialogAnswer can refuse a path that does not fit, so Save may still answer
            // FALSE.
            answered = storeDialogAnswer(ofn, name, index);
            gtk.g_free(name);
        }
    }
    gtk.gtk_widget_destroy(dialog);
    flushEvents();
    return answered;
}

#else

// Without GTK headers, no dialog exists and callers always get FALSE.
BOOL showGtkSaveDialog(OPENFILENAMEA*)
{
    return FALSE;
}

#endif
