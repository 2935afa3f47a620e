// The installed tree as a newcomer meets it on a fresh machine: no state folder yet. "-r" with the
// OOBE flag and the counter at its maximum and the DVD-RAM sample make the state folder with its
// parents (root's, 0755) and use it; a state folder others can write is refused. And the start-up
// unit: what it runs, and that a boot start ends once the start-up entry has been emptied.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <regex>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

const char* const SNAPSHOT_KEY = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\Snapshot";
const char* const RUN_KEY = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

struct Owner {
    unsigned mode;
    uid_t uid;
};

Owner ownerOf(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return {0, static_cast<uid_t>(-1)};
    return {st.st_mode & 07777u, st.st_uid};
}

// A value of the store, or nullopt.
std::optional<std::string> storeValue(const fs::path& store, const std::string& key, const std::string& name) {
    pugi::xml_document doc;
    doc.load_file(store.c_str());
    for (pugi::xml_node k : doc.child("registry").children("key"))
        if (k.attribute("path").value() == key)
            for (pugi::xml_node v : k.children())
                if (v.attribute("name").value() == name) return std::string(v.attribute("value").value());
    return std::nullopt;
}

// Sets (or adds) a value in a store file.
void setStoreValue(const fs::path& store, const std::string& key, const char* kind, const std::string& name,
                   const std::string& value) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(store.c_str()));
    pugi::xml_node registry = doc.child("registry");
    pugi::xml_node target;
    for (pugi::xml_node k : registry.children("key"))
        if (k.attribute("path").value() == key) target = k;
    if (!target) {
        target = registry.append_child("key");
        target.append_attribute("path") = key.c_str();
    }
    pugi::xml_node v;
    for (pugi::xml_node c : target.children())
        if (c.attribute("name").value() == name) v = c;
    if (!v) {
        v = target.append_child(kind);
        v.append_attribute("name") = name.c_str();
        v.append_attribute("value");
    }
    v.attribute("value") = value.c_str();
    ASSERT_TRUE(doc.save_file(store.c_str()));
}

// The unit's lines of a section, "key=value", in order.
std::vector<std::pair<std::string, std::string>> section(const std::string& unit, const std::string& name) {
    std::vector<std::pair<std::string, std::string>> lines;
    std::istringstream in(unit);
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            current = line;
            continue;
        }
        auto eq = line.find('=');
        if (current == "[" + name + "]" && eq != std::string::npos) lines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return lines;
}

std::string entry(const std::vector<std::pair<std::string, std::string>>& lines, const std::string& key) {
    std::string found = "<none>";
    for (const auto& [k, v] : lines)
        if (k == key) found = v;
    return found;
}

// A command line split as systemd splits one: blanks between words, double quotes around a word.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::string word;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) out.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) out.push_back(word);
    return out;
}

std::string unitText() { return vntrtest::readFile(vntrtest::installTree() / "systemd/vantrel-snapshot.service"); }

class FreshMachine : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the snapshot and the DVD-RAM module need administrator rights";
        fs::permissions(root.path(), fs::perms(0755));
        stateFolder = root / "var/lib/vantrel";
        // The installation's own store as an installer seeds it, with the profile folder in the
        // state folder and the counter at its maximum.
        fs::copy_file(vntrtest::installTree() / "registry.xml", logs / "registry.xml");
        setStoreValue(logs / "registry.xml", SNAPSHOT_KEY, "string", "ProfilePath", (stateFolder / "profiles").string());
        setStoreValue(logs / "registry.xml", SNAPSHOT_KEY, "integer", "RunCount", "3");
        vntrtest::writeFile(logs / "log4j.properties",
                            "log4j.rootLogger=DEBUG, logfile\n"
                            "log4j.appender.logfile=org.apache.log4j.FileAppender\n"
                            "log4j.appender.logfile.layout=org.apache.log4j.PatternLayout\n"
                            "log4j.appender.logfile.layout.ConversionPattern=%-5p %c - %m%n\n");
        vntrtest::awaitFreeProgramLock();
    }
    std::vector<std::string> program(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {(vntrtest::installTree() / "vntr5qelw32").string(),
                                         "-Dvntrinc.log.output=" + logs.path().string(),
                                         "-Dvntrinc.log4j.configuration.file=" + (logs / "log4j.properties").string(),
                                         "-Dvntrinc.registry.store=" + (logs / "registry.xml").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    vntrtest::ProgramRun run(const std::vector<std::string>& argv) const {
        return vntrtest::runProgram(argv, work.path(), true, true, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
                                    {{"VNTR_STATE_FOLDER", stateFolder.string()},
                                     {"VNTR_MACHINE", (vntrtest::installTree() / "Machines/sample-machine.xml").string()},
                                     {"VNTR_ENGINE_DELAYS", "skip"}});
    }
    std::string log() const { return vntrtest::readFile(logs / "vantrel.log"); }

    vntrtest::TempDir root, logs, work;
    fs::path stateFolder;
};

}  // namespace

TEST_F(FreshMachine, SnapshotAndDvdRamSampleMakeTheStateFolderWithItsParents) {
    vntrtest::ProgramRun snapshot = run(program({"-r"}));
    ASSERT_EQ(snapshot.code, 0) << snapshot.output << log();
    const std::string baseline = storeValue(logs / "registry.xml", SNAPSHOT_KEY, "BaseLine").value_or("");
    ASSERT_FALSE(baseline.empty()) << log();
    EXPECT_TRUE(fs::is_regular_file(stateFolder / "profiles" / baseline));
    EXPECT_TRUE(fs::is_regular_file(stateFolder / "profiles/profileBase.info"));
    EXPECT_EQ(ownerOf(stateFolder / "profiles" / baseline).mode, 0640u);

    fs::copy_file(vntrtest::sourceDir() / "src/cmdline/tests/data/dvdram.xml", work / "dvdram.xml");
    std::vector<std::string> argv = {FRONTEND_SIMULATOR, "--quiet", "--timeout", vntrtest::programTimeLimitText(), "--work", work.path().string()};
    for (const std::string& a : program({"-s", "dvdram.xml"})) argv.push_back(a);
    vntrtest::ProgramRun dvdram = run(argv);
    EXPECT_EQ(dvdram.code, 0) << dvdram.output;
    const std::string results = vntrtest::readFile(work / "results.xml");
    std::regex passed("<TEST DESC=\"DVD-RAM [^\"]*\" [^>]*RESULT=\"Passed\"");
    EXPECT_EQ(std::distance(std::sregex_iterator(results.begin(), results.end(), passed), std::sregex_iterator()), 5)
        << results;
    int images = 0;
    for (const auto& e : fs::directory_iterator(stateFolder / "drives")) images += e.path().extension() == ".img";
    EXPECT_EQ(images, 1);

    for (const fs::path& p : {root / "var", root / "var/lib", stateFolder, stateFolder / "profiles", stateFolder / "drives"}) {
        EXPECT_EQ(ownerOf(p).mode, 0755u) << p;
        EXPECT_EQ(ownerOf(p).uid, 0u) << p;
    }
}

TEST_F(FreshMachine, AStateFolderOthersCanWriteIsRefused) {
    fs::create_directories(stateFolder);
    fs::permissions(stateFolder, fs::perms(0777));
    vntrtest::ProgramRun snapshot = run(program({"-r"}));
    EXPECT_EQ(snapshot.code, 256 - 8) << snapshot.output;
    const std::regex refusal("The state folder \"" + stateFolder.string() + "\" cannot be used: \"" +
                             stateFolder.string() + "\" is (a folder )?writable by group or others");
    EXPECT_TRUE(std::regex_search(log(), refusal)) << log();
    EXPECT_FALSE(fs::exists(stateFolder / "profiles"));
    EXPECT_EQ(storeValue(logs / "registry.xml", SNAPSHOT_KEY, "BaseLine"), std::nullopt);
}

// The unit runs the installed program's "-r" as root at boot, with the installation's store and the
// start-up setting.
TEST(StartUpUnit, RunsTheInstalledSnapshotOnceAtBootAsRoot) {
    const std::string unit = unitText();
    const fs::path tree = vntrtest::installTree();
    auto service = section(unit, "Service");
    EXPECT_EQ(entry(service, "Type"), "oneshot");
    EXPECT_EQ(entry(service, "User"), "root");
    EXPECT_EQ(words(entry(service, "ExecStart")),
              (std::vector<std::string>{(tree / "vntr5qelw32").string(),
                                        "-Dvntrinc.registry.store=" + (tree / "registry.xml").string(),
                                        "-Dvntrinc.snapshot.startup=true", "-r"}));
    EXPECT_EQ(entry(section(unit, "Install"), "WantedBy"), "multi-user.target");
    EXPECT_NE(unit.find("systemctl enable \"" + (tree / "systemd/vantrel-snapshot.service").string() + "\""),
              std::string::npos);
    // The store it names is seeded with a start-up entry, so the first boots count.
    EXPECT_NE(storeValue(tree / "registry.xml", RUN_KEY, "VantrelSnapshot").value_or(""), "");
}

// Boot after boot, as the unit starts it: three starts count, the fourth profiles and empties the
// entry, and every later boot ends at once, the store untouched, where a start without the unit's
// setting would open the window.
TEST_F(FreshMachine, BootStartsEndOnceTheStartUpEntryIsEmptied) {
    setStoreValue(logs / "registry.xml", SNAPSHOT_KEY, "integer", "RunCount", "0");
    std::vector<std::string> argv = words(entry(section(unitText(), "Service"), "ExecStart"));
    ASSERT_EQ(argv.size(), 4u);
    argv[1] = "-Dvntrinc.registry.store=" + (logs / "registry.xml").string();
    argv.insert(argv.begin() + 1, {"-Dvntrinc.log.output=" + logs.path().string(),
                                   "-Dvntrinc.log4j.configuration.file=" + (logs / "log4j.properties").string()});
    for (int boot = 1; boot <= 6; ++boot) {
        SCOPED_TRACE(boot);
        vntrtest::ProgramRun started = run(argv);
        EXPECT_EQ(started.code, 0) << started.output;
        const std::int64_t counter = std::min(boot, 4);
        EXPECT_EQ(storeValue(logs / "registry.xml", SNAPSHOT_KEY, "RunCount"), std::to_string(counter));
        EXPECT_EQ(storeValue(logs / "registry.xml", RUN_KEY, "VantrelSnapshot").value_or("") == "", boot >= 4);
        EXPECT_EQ(fs::exists(stateFolder / "profiles/profileBase.info"), boot >= 4);
    }
    EXPECT_EQ(vntrtest::readLines(logs / "vantrel.log").size() > 0, true);
    std::string text = log();
    size_t empties = 0;
    for (size_t at = 0; (at = text.find("The start-up entry is empty: nothing to do at start-up.", at)) != std::string::npos; ++at)
        ++empties;
    EXPECT_EQ(empties, 2u);
    EXPECT_EQ(text.find("FATAL"), std::string::npos);
}
