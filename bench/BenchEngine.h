#pragma once
// Helpers of the benchmarks that drive the engine through the binding.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "MessageBox.h"
#include "TestRun.h"

namespace benchhelp {

// Observers of scripts and test runs that ignore every callback; a benchmark derives from it and
// hides the callbacks it counts.
struct QuietObservers {
    using TestRun = vntrinc::omrelbind::TestRun;
    using MessageBox = vntrinc::omrelbind::MessageBox;
    static void handleTestProgressMessage() {}
    static void handleScriptStart() {}
    static void handleScriptMaxTimeExceeded() {}
    static void handleScriptFinished() {}
    static void handleScriptFinalSummary() {}
    static void handleScriptEvent() {}
    static void handleScriptAborting() {}
    static void handleScriptAborted() {}
    static void handleMissingItemForTestRun(const std::string&) {}
    static void handleEngineShutDown() {}
    static void handleTestingStart(const std::shared_ptr<TestRun>&) {}
    static void handleTestingFinished(const std::shared_ptr<TestRun>&) {}
    static void handleTestingAborting(const std::shared_ptr<TestRun>&) {}
    static void handleTestingAborted(const std::shared_ptr<TestRun>&) {}
    static void handleTestProgressMessage(const std::shared_ptr<TestRun>&) {}
    static void handleTestPercentComplete(const std::shared_ptr<TestRun>&) {}
    static void handleTestEvent(const std::shared_ptr<TestRun>&) {}
    static void handleMessageBoxAbort(const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>&) {}
    static void handleMessageBox(const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>&) {}
};

// A fixture file of the benchmark's own folder, replaced whole.
inline void writeText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::trunc) << text;
}

}  // namespace benchhelp
