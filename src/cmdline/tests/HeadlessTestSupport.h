#pragma once
// Helpers of the headless mode's tests in this process: the engine with this folder's test machine
// enumerated, an exchange folder of the test's own, and results files read back as documents.

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ClientTestSupport.h"
#include "cmdline/ExchangeFolder.h"

namespace headlesstest {

namespace fs = std::filesystem;
using namespace vntrinc;

inline fs::path dataDir() { return vntrtest::sourceDir() / "src/cmdline/tests/data"; }

inline std::string textOfFailure(const std::function<void()>& call) {
    try {
        call();
    } catch (const RuntimeException& e) {
        return e.toString();
    }
    return "no failure";
}

// A results file read back: the RESULTS attributes and each TEST line's attributes, as a reader
// gets them (entities resolved).
struct Results {
    std::map<std::string, std::string> head;
    std::vector<std::map<std::string, std::string>> tests;
};

inline Results parseResults(const std::string& text) {
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_string(text.c_str());
    EXPECT_TRUE(parsed) << parsed.description() << "\n" << text;
    Results r;
    pugi::xml_node root = doc.child("RESULTS");
    for (pugi::xml_attribute a : root.attributes()) r.head[a.name()] = a.value();
    for (pugi::xml_node t : root.children("TEST")) {
        std::map<std::string, std::string> line;
        for (pugi::xml_attribute a : t.attributes()) line[a.name()] = a.value();
        r.tests.push_back(line);
    }
    return r;
}

// The engine with the headless test machine enumerated and its delays skipped; the exchange files
// go to a folder of the test's own.
class HeadlessMachine : public clienttest::EnumeratedMachine {
protected:
    void SetUp() override {
        EnumeratedMachine::SetUp();
        ExchangeFolder::setFolder(work.path());
    }
    fs::path machine() const override { return dataDir() / "headless-machine.xml"; }
    std::vector<std::string> logLines(const std::string& fragment) const {
        return machinetest::logLines(staged.logFile(), fragment);
    }

    vntrtest::TempDir work;
};

}  // namespace headlesstest
