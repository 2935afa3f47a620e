// The front end's cancel and navigation requests: found by the poller's thread, told to the
// observers, consumed.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "TestSupport.h"
#include "cmdline/ExchangeFolder.h"
#include "cmdline/NativeMCMessagePoller.h"
#include "runtime/Settings.h"

using namespace vntrinc;
namespace fs = std::filesystem;

namespace {

// Notes, at each notification, its name and which request files are there.
class Observer : public NativeMCMessagePoller::Observer {
public:
    Observer(std::string name, std::vector<std::string>& heard, std::mutex& mutex, std::condition_variable& changed)
        : name(std::move(name)), heard(heard), mutex(mutex), changed(changed) {}
    void update(NativeMCMessagePoller&) override {
        std::string files;
        for (const char* f : {"cancel.xml", "navigation.xml"})
            if (fs::exists(ExchangeFolder::resolve(f))) files += std::string(" ") + f;
        std::lock_guard lock(mutex);
        heard.push_back(name + ":" + files);
        changed.notify_all();
    }

private:
    std::string name;
    std::vector<std::string>& heard;
    std::mutex& mutex;
    std::condition_variable& changed;
};

class RequestPolling : public ::testing::Test {
protected:
    void SetUp() override { ExchangeFolder::setFolder(work.path()); }

    // Waits (30 s at most) until the observers have heard n notifications.
    std::vector<std::string> awaitHeard(size_t n) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return heard.size() >= n; });
        return heard;
    }
    static bool awaitGone(const fs::path& file) {
        for (int i = 0; i < 3000 && fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return !fs::exists(file);
    }

    vntrtest::StagedInstallation staged;
    vntrtest::TempDir work;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> heard;
};

}  // namespace

// Both requests in one pass: cancel first, each deleted after its own notification; the observers
// hear in reverse order of adding, an observer added twice once. Requests made before polling
// starts are not lost.
TEST_F(RequestPolling, EachRequestIsToldOnceToEveryObserverThenDeleted) {
    vntrtest::writeFile(work / "cancel.xml", "");
    vntrtest::writeFile(work / "navigation.xml", "not even XML");
    Observer first("first", heard, mutex, changed), second("second", heard, mutex, changed);
    {
        NativeMCMessagePoller poller;
        poller.addObserver(&first);
        poller.addObserver(&second);
        poller.addObserver(&first);
        poller.pollForNativeLRPCMessages();
        EXPECT_EQ(awaitHeard(4), (std::vector<std::string>{
                                     "second: cancel.xml navigation.xml",
                                     "first: cancel.xml navigation.xml",
                                     "second: navigation.xml",
                                     "first: navigation.xml",
                                 }));
        EXPECT_TRUE(awaitGone(work / "navigation.xml"));
        EXPECT_FALSE(fs::exists(work / "cancel.xml"));

        // A request the front end makes later is seen too.
        vntrtest::writeFile(work / "cancel.xml", "<cancel/>");
        EXPECT_EQ(awaitHeard(6).size(), 6u);
        EXPECT_TRUE(awaitGone(work / "cancel.xml"));
    }
    EXPECT_EQ(heard.size(), 6u);
    auto log = vntrtest::readLines(staged.logFile());
    auto found = std::find_if(log.begin(), log.end(),
                              [](const std::string& l) { return l.find("Found Native LRPC Message: CANCEL") != std::string::npos; });
    ASSERT_NE(found, log.end());
    EXPECT_NE((found - 1)->find(" - " + std::string(65, '=')), std::string::npos);
    EXPECT_NE((found + 1)->find(" - " + std::string(65, '=')), std::string::npos);
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "Deleting NativeLRPCMessageFile: " + (work / "cancel.xml").string()));
}

// Only a regular file is a request: a folder, a link (even to a regular file) or a named pipe of
// that name is never told, never opened, never deleted, and logged once however often it is seen;
// polling goes on with the other request.
TEST_F(RequestPolling, ANameThatIsNotARegularFileIsNoRequest) {
    vntrtest::writeFile(work / "target.xml", "<cancel/>");
    const std::function<void(const fs::path&)> makers[] = {
        [](const fs::path& f) { fs::create_directories(f / "held"); },
        [&](const fs::path& f) { fs::create_symlink(work / "target.xml", f); },
        [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
    };
    for (const auto& make : makers) {
        heard.clear();
        fs::remove_all(work / "cancel.xml");
        make(work / "cancel.xml");
        const auto logged = vntrtest::readLines(staged.logFile()).size();
        Observer only("observer", heard, mutex, changed);
        NativeMCMessagePoller poller;
        poller.addObserver(&only);
        poller.pollForNativeLRPCMessages();
        // Two navigation requests, the second made once the first is consumed: at least two passes
        // have seen the other name. Told once for each, never for the other name.
        for (size_t request = 1; request <= 2; ++request) {
            vntrtest::writeFile(work / "navigation.xml", "");
            EXPECT_EQ(awaitHeard(request).size(), request);
            EXPECT_TRUE(awaitGone(work / "navigation.xml"));
        }
        EXPECT_EQ(heard, std::vector<std::string>(2, "observer: cancel.xml navigation.xml"));
        EXPECT_TRUE(fs::symlink_status(work / "cancel.xml").type() != fs::file_type::not_found);
        auto lines = vntrtest::readLines(staged.logFile());
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(logged));
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.find("it is not taken as a request") != std::string::npos; }),
                  1);
    }
    EXPECT_EQ(vntrtest::readFile(work / "target.xml"), "<cancel/>");
}
