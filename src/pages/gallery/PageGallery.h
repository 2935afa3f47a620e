#pragma once
// What the page galleries (the programs that picture the pages for scripts/screenshots.sh) share:
// waiting while the UI runs, pictures written into the output folder, and a private scripts folder
// and registry store so that a gallery never touches the installation's.

#include <QApplication>
#include <QPixmap>
#include <QString>
#include <QThread>
#include <QWidget>

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "runtime/Installation.h"
#include "runtime/Settings.h"

namespace vntrgallery {

inline QString outputFolder;
inline int failures = 0;

// Runs the UI until `done` holds or `ms` have passed.
inline bool waitFor(const std::function<bool()>& done, int ms = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done()) return true;
        QThread::msleep(10);
    }
    return false;
}

inline void settle(int ms = 400) { waitFor([] { return false; }, ms); }

inline void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    ++failures;
}

inline void save(const QPixmap& picture, const char* name) {
    const QString file = outputFolder + "/" + name;
    if (picture.isNull() || !picture.save(file, "PNG")) fail("Could not write " + file.toStdString());
}

// The widget once the UI has settled.
inline void save(QWidget* widget, const char* name) {
    settle();
    if (!widget) return fail(std::string("Nothing to picture for ") + name);
    save(widget->grab(), name);
}

// The output folder, the installation `install`, a work folder of the gallery's own (with copies of
// the prepared scripts when asked, and of the registry store), the settings of a quiet English run
// of `customer` on `machine`. Gives the work folder.
inline std::filesystem::path prepare(const char* output, const std::string& gallery, const std::string& customer,
                                     const std::filesystem::path& install, const std::filesystem::path& machine,
                                     bool preparedScripts) {
    namespace fs = std::filesystem;
    outputFolder = QString::fromLocal8Bit(output);
    fs::create_directories(output);
    vntrinc::Installation::setFolder(install);
    // A folder of our own: a name guessed in the temporary folder could be someone else's link.
    std::string name = (fs::temp_directory_path() / ("vntr-" + gallery + "-XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr)
        throw fs::filesystem_error("mkdtemp", name, std::error_code(errno, std::generic_category()));
    const fs::path work = name;
    fs::create_directories(work / "scripts");
    if (preparedScripts)
        for (const char* name : {"system.xml", "motherboard.xml", "test.xml"})
            fs::copy_file(install / "scripts" / name, work / "scripts" / name, fs::copy_options::overwrite_existing);
    fs::copy_file(install / "registry.xml", work / "registry.xml", fs::copy_options::overwrite_existing);
    vntrinc::Settings::set("vntrinc.logger", "none");
    vntrinc::Settings::set("vntrinc.customer", customer);
    vntrinc::Settings::set("vntrinc.language", "en");
    vntrinc::Settings::set("vntrinc.registry.store", (work / "registry.xml").string());
    vntrinc::Settings::set("vntrinc.script.path", work.string());
    ::setenv("VNTR_MACHINE", machine.c_str(), 1);
    ::setenv("VNTR_ENGINE_DELAYS", "skip", 1);
    return work;
}

// The gallery's exit status: its own failure, else whether every picture was written.
inline int exitCode(int code) { return code != 0 ? code : failures == 0 ? 0 : 1; }

}  // namespace vntrgallery
