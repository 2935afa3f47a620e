// The launcher's error dialog: when it is shown, what library shows it (and that one another user
// could change is not loaded), and the box itself.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestSupport.h"
#include "launcher/ErrorDialog.h"

namespace fs = std::filesystem;
using namespace vntrinc::snaplaunch;

namespace {

TEST(LauncherDialog, ShownOnlyWhereADisplayReachesTheUser) {
    struct Row {
        std::map<std::string, std::string> env;
        bool shown;
    };
    const Row rows[] = {
        {{}, false},
        {{{"DISPLAY", ":0"}}, true},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {{{"DISPLAY", ""}}, false},
        {{{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "offscreen"}}, false},
        {{{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "minimal"}}, false},
        {{{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "xcb"}}, true},
        {{{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "wayland"}}, false},
        {{{"WAYLAND_DISPLAY", "w"}, {"QT_QPA_PLATFORM", "wayland:x"}}, true},
    };
    int n = 0;
    for (const Row& r : rows) EXPECT_EQ(displayAvailable(r.env), r.shown) << "row " << n++;
}

// Needs root because dialogLibrary only refuses a library another user could change when the
// caller is root.
TEST(LauncherDialog, TheLibraryIsLoadedOnlyWhenRootAloneCanChangeIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    vntrtest::TempDir work;
    // The work folder is made 0755 so that the folder above each case does not itself make the
    // path untrusted.
    fs::permissions(work.path(), fs::perms(0755));
    struct Case {
        const char* name;
        unsigned folderMode, libraryMode;
        bool present;
        const char* reason;  // empty: loaded
    };
    const Case cases[] = {
        {"root's", 0755, 0755, true, ""},
        {"missing", 0755, 0755, false, "is missing"},
        {"library others can write", 0755, 0666, true, "writable by group or others"},
        {"folder others can write", 0777, 0755, true, "writable by group or others"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets a folder of its own, inst0 to inst3, so one case's modes cannot affect
        // another.
        const fs::path folder = work / ("inst" + std::to_string(n++));
        fs::create_directory(folder);
        if (c.present) {
            fs::copy_file(vntrtest::installTree() / DIALOG_LIBRARY, folder / DIALOG_LIBRARY);
            fs::permissions(folder / DIALOG_LIBRARY, fs::perms(c.libraryMode));
        }
        // The folder's mode is set last, after the library has been copied into it and given its
        // own mode.
        fs::permissions(folder, fs::perms(c.folderMode));
        std::string why;
        std::string library = dialogLibrary(folder.string(), why);
        // An empty reason marks the case that should load. In the other cases the returned path
        // must be "" and `why` must contain the reason text.
        if (*c.reason == '\0') {
            EXPECT_EQ(library, (folder / DIALOG_LIBRARY).string()) << c.name << ": " << why;
        } else {
            EXPECT_EQ(library, "") << c.name;
            EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
        }
    }
}

// The box as the launcher shows it: caption, text, one OK button and no icon.
TEST(LauncherDialog, TheBoxHasTheCaptionTheTextAndOneOkButton) {
    // This is the same built library the launcher opens. RTLD_NOW resolves all its symbols here,
    // so an unresolved symbol fails the load at once rather than later during the call.
    void* handle = ::dlopen((vntrtest::installTree() / DIALOG_LIBRARY).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    using Show = int (*)(const char*, const char*);
    auto show = reinterpret_cast<Show>(::dlsym(handle, "vntr_launcher_show_error"));
    ASSERT_NE(show, nullptr);

    QString title, text;
    int buttons = -1;
    QMessageBox::Icon icon = QMessageBox::Warning;
    QTimer closer;
    // The timer's slot runs inside the box's own exec() loop, because show() does not return until
    // the box is closed. Once a modal message box is active, the slot stops the timer, records the
    // box's title, text, button count and icon, and clicks OK.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        closer.stop();
        title = box->windowTitle();
        text = box->text();
        buttons = static_cast<int>(box->buttons().size());
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    // The timer polls every 10 ms until the box appears.
    closer.start(10);
    // Returns 0 only after the OK click above has closed the box.
    EXPECT_EQ(show("Error", "Unable to get the Vantrel Snapshot Installation Directory"), 0);
    EXPECT_EQ(title, "Error");
    EXPECT_EQ(text, "Unable to get the Vantrel Snapshot Installation Directory");
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(icon, QMessageBox::NoIcon);
}

}  // namespace
