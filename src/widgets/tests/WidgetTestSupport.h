#pragma once
// A staged installation with the shipped look and images, for the widget tests.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <functional>

#include "TestSupport.h"

namespace vntrtest {

// Stages the installation's Customization.properties (or the given text) and its Images folder.
class StagedLook {
public:
    explicit StagedLook(const std::string& customization = {}) {
        namespace fs = std::filesystem;
        fs::path source = sourceDir() / "data/install";
        if (customization.empty())
            fs::copy_file(source / "Configuration/Customization.properties",
                          staged / "Configuration/Customization.properties");
        else
            staged.write("Configuration/Customization.properties", customization);
        fs::copy(source / "Images", staged / "Images", fs::copy_options::recursive);
    }
    StagedInstallation staged;
};

// The shipped customization with one key's value replaced (or removed with an empty value).
std::string customizationWith(const std::string& key, const std::string& value);

// Runs action on the UI thread once the current (modal) event loop runs.
inline void whenLoopRuns(std::function<void()> action, int delayMs = 0) {
    QTimer::singleShot(delayMs, qApp, std::move(action));
}

}  // namespace vntrtest
