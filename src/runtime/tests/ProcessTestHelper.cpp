// A stand-in for a copy of the program in the tests that need several processes:
//
//   process_test_helper [-Dname=value...] [--admin] lock hold   take the lock, say RUNNING or REFUSED;
//                                                               a running copy waits for the end of
//                                                               its input, then clears the lock
//   process_test_helper [-D...] [--admin] lock check            take the lock, say so, clear it
//   process_test_helper [-D...] [--admin] lock where            print the lock file's path
//   process_test_helper [-D...] registry set PREFIX COUNT       set COUNT integer values
//   process_test_helper [-D...] registry spin                   rewrite the store until killed
//   process_test_helper [-D...] registry limited BYTES NAME TEXT
//                                                               set a string value while no file may
//                                                               grow past BYTES, as on a full disk
//
// Exit code 2 means another copy runs.

#include <signal.h>
#include <sys/resource.h>

#include <iostream>
#include <string>
#include <vector>

#include "FakeSystem.h"
#include "runtime/Exceptions.h"
#include "runtime/Logger.h"
#include "runtime/MultipleRunChecker.h"
#include "runtime/Settings.h"
#include "runtime/UILockFileEnum.h"
#include "runtime/WindowsRegistry.h"

using namespace vntrinc;

namespace {

constexpr const char* KEY = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vntr\\Test";

int lock(const std::string& action) {
    if (action == "where") {
        std::cout << UILockFileEnum::QEL_LOCK_FILE().getFile() << std::endl;
        UILockFileEnum::clearLocks();
        return 0;
    }
    bool refused = MultipleRunChecker::isMultipleRuns();
    std::cout << (refused ? "REFUSED" : "RUNNING") << std::endl;
    if (action == "hold" && !refused) {
        std::string line;
        std::getline(std::cin, line);
    }
    MultipleRunChecker::clearLock();
    return refused ? 2 : 0;
}

int registry(const std::vector<std::string>& args) {
    if (args.at(0) == "set") {
        int count = std::stoi(args.at(2));
        for (int i = 0; i < count; ++i)
            if (!WindowsRegistry::setIntegerValue(KEY, args.at(1) + std::to_string(i), i)) return 1;
        return 0;
    }
    if (args.at(0) == "limited") {
        // Writing past the limit fails with EFBIG instead of a signal.
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = std::stoul(args.at(1));
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
        if (!WindowsRegistry::setStringValue(KEY, args.at(2), args.at(3))) return 1;
        std::cout << "WRITTEN" << std::endl;
        return 0;
    }
    // A large value makes each write long enough to be killed in the middle of it.
    std::string padding(256 * 1024, 'x');
    for (std::int64_t i = 0;; ++i) {
        WindowsRegistry::setStringValue(KEY, "Padding", padding + std::to_string(i));
        WindowsRegistry::setIntegerValue(KEY, "Counter", i);
        if (i == 0) std::cout << "STARTED" << std::endl;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args = Settings::applyStartupDefinitions({argv + 1, argv + argc});
    bool admin = !args.empty() && args[0] == "--admin";
    if (admin) args.erase(args.begin());
    vntrtest::fakeAdministrator(admin);
    try {
        if (args.size() == 2 && args[0] == "lock") return lock(args[1]);
        if (args.size() >= 2 && args[0] == "registry") return registry({args.begin() + 1, args.end()});
    } catch (const std::exception& e) {
        std::cout << "FAILED " << describeException(e) << std::endl;
        return 1;
    }
    std::cerr << "usage: process_test_helper [-Dname=value...] [--admin] lock|registry ..." << std::endl;
    return 64;
}
