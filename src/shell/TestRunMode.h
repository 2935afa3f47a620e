#pragma once
// How a run was chosen: for one device, or from a test script. Constants compared by identity.

#include <string>

namespace vntrinc {

class TestRunMode {
public:
    static const TestRunMode DEVICE_RUNMODE, TEST_SCRIPT_RUNMODE;

    const std::string& toString() const { return name; }

    TestRunMode(const TestRunMode&) = delete;
    TestRunMode& operator=(const TestRunMode&) = delete;

private:
    explicit TestRunMode(const char* n) : name(n) {}
    std::string name;
};

}  // namespace vntrinc
