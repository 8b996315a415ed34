#pragma once
// Test helpers for the Save-As dialog: a private X server, a child process to run GTK in, and a
// driver that answers the next GTK file chooser from inside that process.
#include <functional>
#include <string>
#include <sys/types.h>

namespace QVTest {

// A private Xvfb server on a free display; started() is false when none could be started
// (Xvfb missing or failing), and the test then skips.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool started() const { return !name_.empty(); }
    const std::string& name() const { return name_; } // ":N"

private:
    pid_t server_ = -1;
    std::string name_;
};

// Runs `body` in a forked child and returns what it returned; false when the child did not
// answer within `timeoutSeconds` (it is then killed) or died.
bool runInChild(const std::function<std::string()>& body, int timeoutSeconds, std::string& answer);

// What the driver does with the next file chooser that appears in this process.
struct ChooserAnswer {
    std::string folder;   // made the chooser's current folder when not empty
    std::string name;     // typed into the name field
    int filterIndex = 0;  // 1-based filter to select; 0 keeps the dialog's choice
    bool accept = true;   // Save, else Cancel
};

// Arms a GTK timeout in this process that answers the next file chooser as told. False when
// GTK cannot be loaded.
bool armChooserAnswer(const ChooserAnswer& answer);

} // namespace QVTest
