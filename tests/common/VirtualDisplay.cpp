/*
 * Starts a private Xvfb that reports its display number through a pipe. Runs code in a forked
 * child that sends back a string, under a time-out. Drives a GTK file chooser: libgtk is loaded
 * with dlopen, a fixed list of functions is resolved, and a 100 ms GLib timeout finds the chooser,
 * fills it in, then keeps sending the response. The file-level api, pending, attemptsLeft and
 * filledIn carry that state from armChooserAnswer to the timeout callback. They only act while
 * this process's default main loop runs.
 */
#include "tests/common/VirtualDisplay.h"

#if __has_include(<gtk/gtk.h>)
#include <gtk/gtk.h>
#define QV_GTK_HEADERS 1
#endif

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace QVTest {

namespace {

// Reads from `fd` until end of file or until the deadline; false on time-out.
bool readUntilClosed(int fd, std::string& out, std::chrono::steady_clock::time_point deadline, bool stopAtNewline)
{
    char chunk[4096];
    for (;;) {
        // The remaining time is recomputed on every pass, so wakeups that read nothing still count
        // against the deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0)
            return false;
        if (ready == 0)
            continue;
        ssize_t n = read(fd, chunk, sizeof chunk);
        // End of file and a read error both end the wait as answered.
        if (n <= 0)
            return true;
        out.append(chunk, static_cast<size_t>(n));
        if (stopAtNewline && out.find('\n') != std::string::npos)
            return true;
    }
}

} // namespace

VirtualDisplay::VirtualDisplay()
{
    int fds[2];
    if (pipe(fds) != 0)
        return;
    pid_t pid = fork();
    // In the child, standard streams go to /dev/null so Xvfb's output stays out of the test log.
    // The pipe's write end stays open and its number is passed to -displayfd, where Xvfb writes
    // the display it chose.
    if (pid == 0) {
        close(fds[0]);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24",
               static_cast<char*>(nullptr));
        // Reached only when exec fails. The parent then sees end of file with no number, and
        // started() stays false.
        _exit(127);
    }
    // The parent closes its write end; otherwise end of file could never arrive and a failed start
    // would wait out the full 15 seconds.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return;
    }
    server_ = pid;
    std::string number;
    // Reading stops at the first newline because Xvfb keeps running after it reports. For example,
    // "99\n" becomes ":99" below.
    bool answered = readUntilClosed(fds[0], number, std::chrono::steady_clock::now() + std::chrono::seconds(15), true);
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r'))
        number.pop_back();
    if (answered && !number.empty() && number.find_first_not_of("0123456789") == std::string::npos)
        name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay()
{
    // server_ stays -1 only when pipe or fork failed. A child whose exec failed is still reaped
    // here.
    if (server_ > 0) {
        kill(server_, SIGTERM);
        int status = 0;
        waitpid(server_, &status, 0);
    }
}

bool runInChild(const std::function<std::string()>& body, int timeoutSeconds, std::string& answer)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string out = body();
        const char* p = out.data();
        size_t left = out.size();
        // Loops because write may take only part of the text.
        while (left > 0) {
            ssize_t n = write(fds[1], p, left);
            if (n <= 0)
                break;
            p += n;
            left -= static_cast<size_t>(n);
        }
        close(fds[1]);
        _exit(0); // no exit handlers: the child shares the parent's test state
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    answer.clear();
    bool done = readUntilClosed(fds[0], answer, std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds),
                                false);
    close(fds[0]);
    // On time-out the child is killed, and waitpid then reaps it either way. Success needs an
    // answer in time, a normal exit and status 0.
    if (!done)
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return done && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

#ifdef QV_GTK_HEADERS

// Each name is expanded twice: once into a typed pointer member of DriverApi, and once into a
// dlsym lookup in armChooserAnswer. Adding a GTK call needs only a new entry here.
#define QV_DRIVER_FUNCTIONS(X) \
    X(g_timeout_add) \
    X(g_type_check_instance_is_a) \
    X(g_list_free) \
    X(g_slist_nth_data) \
    X(g_slist_free) \
    X(gtk_window_list_toplevels) \
    X(gtk_file_chooser_get_type) \
    X(gtk_file_chooser_set_current_folder) \
    X(gtk_file_chooser_set_current_name) \
    X(gtk_file_chooser_list_filters) \
    X(gtk_file_chooser_set_filter) \
    X(gtk_dialog_response)

namespace {

struct DriverApi {
#define QV_DECLARE(name) decltype(&::name) name = nullptr;
    QV_DRIVER_FUNCTIONS(QV_DECLARE)
#undef QV_DECLARE
};

DriverApi api;
ChooserAnswer pending;
int attemptsLeft = 0;
bool filledIn = false;

GtkFileChooser* findChooser()
{
    GList* windows = api.gtk_window_list_toplevels();
    GtkFileChooser* chooser = nullptr;
    // If several file choosers are open, the last one in the toplevel list is used. Only the list
    // is freed, not the windows.
    for (GList* w = windows; w; w = w->next)
        if (api.g_type_check_instance_is_a(static_cast<GTypeInstance*>(w->data), api.gtk_file_chooser_get_type()))
            chooser = static_cast<GtkFileChooser*>(w->data);
    api.g_list_free(windows);
    return chooser;
}

// Answers in two steps: first the folder, name and filter, then, on later ticks, the response
// (the chooser loads folders asynchronously).
gboolean answerChooser(gpointer)
{
    GtkFileChooser* chooser = findChooser();
    // Every tick counts, including the ones after filling in. The tick that brings the count to 0
    // stops without acting, so arming with 200 gives 199 working ticks.
    if (--attemptsLeft <= 0)
        return G_SOURCE_REMOVE;
    if (chooser == nullptr)
        return G_SOURCE_CONTINUE;
    if (!filledIn) {
        filledIn = true;
        if (!pending.folder.empty())
            api.gtk_file_chooser_set_current_folder(chooser, pending.folder.c_str());
        api.gtk_file_chooser_set_current_name(chooser, pending.name.c_str());
        if (pending.filterIndex > 0) {
            GSList* filters = api.gtk_file_chooser_list_filters(chooser);
            // filterIndex is 1-based, so 2 selects list element 1. An index past the end yields
            // null, and the filter is left unchanged.
            if (void* filter = api.g_slist_nth_data(filters, static_cast<guint>(pending.filterIndex - 1)))
                api.gtk_file_chooser_set_filter(chooser, static_cast<GtkFileFilter*>(filter));
            api.g_slist_free(filters);
        }
        // No response on the same tick as filling in, so the chooser gets at least 100 ms to take
        // the folder and name.
        return G_SOURCE_CONTINUE;
    }
    // A response that arrives while the chooser still checks the name is dropped by it: answer
    // again on every tick until the dialog is gone.
    api.gtk_dialog_response(reinterpret_cast<GtkDialog*>(chooser),
                            pending.accept ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
    return G_SOURCE_CONTINUE;
}

} // namespace

bool armChooserAnswer(const ChooserAnswer& answer)
{
    // If GTK is already loaded, dlopen returns that same instance, so the driver works on the
    // process's own windows. RTLD_NODELETE keeps the code mapped for the timeout callback.
    void* handle = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr)
        return false;
    bool complete = true;
#define QV_RESOLVE(name) \
    api.name = reinterpret_cast<decltype(api.name)>(dlsym(handle, #name)); \
    complete = complete && api.name != nullptr;
    // Any unresolved symbol fails the whole call before the pending answer or counters are
    // touched.
    QV_DRIVER_FUNCTIONS(QV_RESOLVE)
#undef QV_RESOLVE
    if (!complete)
        return false;
    pending = answer;
    filledIn = false;
    attemptsLeft = 200; // 20 s of polling for the chooser to appear
    // Adds the timeout to the default main context, so it fires only once GTK's loop runs in this
    // process.
    api.g_timeout_add(100, answerChooser, nullptr);
    return true;
}

#else

// Without GTK headers at build time the driver is never available, and callers see false.
bool armChooserAnswer(const ChooserAnswer&)
{
    return false;
}

#endif

} // namespace QVTest
