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

// A command line split as systemd splits one: blanks between words, double or single quotes around
// a word, "$$" for a dollar sign.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::string word;
    char quote = 0;
    bool any = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote == 0 && (c == '"' || c == '\'')) {
            quote = c;
            any = true;
        } else if (c == quote) {
            quote = 0;
        } else if (c == ' ' && quote == 0) {
            if (any) out.push_back(word);
            word.clear();
            any = false;
        } else {
            if (c == '$' && i + 1 < line.size() && line[i + 1] == '$') ++i;
            word += c;
            any = true;
        }
    }
    if (any) out.push_back(word);
    return out;
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size()) text.replace(at, what.size(), with);
    return text;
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

    // The unit's seeding step and its start, as systemd runs them, with this case's state folder for
    // /var/lib/vantrel and its log folder for /var/log/vantrel; the capabilities the unit leaves
    // (none) and no new privileges applied through setpriv where it is there. Their exit codes.
    std::pair<int, int> bootAsTheUnit() const {
        auto service = section(unitText(), "Service");
        std::vector<std::string> seed = words(replaced(entry(service, "ExecStartPre"), "/var/lib/vantrel", stateFolder.string()));
        std::vector<std::string> start = words(entry(service, "ExecStart"));
        for (std::string& a : start)
            if (a == "-Dvntrinc.log.output=/var/log/vantrel") a = "-Dvntrinc.log.output=" + logs.path().string();
        start.insert(start.begin() + 1, "-Dvntrinc.log4j.configuration.file=" + (logs / "log4j.properties").string());
        std::vector<std::string> sandbox;
        if (fs::exists("/usr/bin/setpriv")) {
            sandbox = {"/usr/bin/setpriv"};
            if (entry(service, "CapabilityBoundingSet").empty()) {
                for (const char* a : {"--bounding-set=-all", "--inh-caps=-all"}) sandbox.push_back(a);
            }
            if (entry(service, "NoNewPrivileges") == "yes") sandbox.push_back("--no-new-privs");
            sandbox.push_back("--");
        }
        seed.insert(seed.begin(), sandbox.begin(), sandbox.end());
        start.insert(start.begin(), sandbox.begin(), sandbox.end());
        vntrtest::ProgramRun seeded = run(seed);
        vntrtest::ProgramRun started = run(start);
        return {seeded.code, started.code};
    }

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

// The unit runs the installed program's "-r" as root at boot with the start-up setting, its store the
// state folder's (the program's default), seeded from the installation's; sandboxed, with what it
// writes (state folder, log, lock folder) made writable, and bounded in time.
TEST(StartUpUnit, RunsTheInstalledSnapshotOnceAtBootAsRootInASandbox) {
    const std::string unit = unitText();
    const fs::path tree = vntrtest::installTree();
    auto service = section(unit, "Service");
    EXPECT_EQ(entry(service, "Type"), "oneshot");
    EXPECT_EQ(entry(service, "User"), "root");
    EXPECT_EQ(words(entry(service, "ExecStart")),
              (std::vector<std::string>{(tree / "vntr5qelw32").string(), "-Dvntrinc.log.output=/var/log/vantrel",
                                        "-Dvntrinc.snapshot.startup=true", "-r"}));
    const std::vector<std::string> seed = words(entry(service, "ExecStartPre"));
    ASSERT_EQ(seed.size(), 5u);
    EXPECT_EQ(seed[0], "/bin/sh");
    EXPECT_EQ(seed[4], (tree / "registry.xml").string());
    // What it writes: the state folder (/var/lib/vantrel), the log folder it names, the lock folder.
    EXPECT_EQ(entry(service, "StateDirectory"), "vantrel");
    EXPECT_EQ(entry(service, "LogsDirectory"), "vantrel");
    EXPECT_EQ(entry(service, "RuntimeDirectory"), "vantrel");
    EXPECT_EQ(entry(service, "RuntimeDirectoryPreserve"), "yes");  // the desktop program's lock folder too
    EXPECT_EQ(entry(service, "ProtectSystem"), "strict");
    EXPECT_EQ(entry(service, "CapabilityBoundingSet"), "");
    EXPECT_NE(entry(service, "TimeoutStartSec"), "<none>");
    EXPECT_NE(entry(service, "TimeoutStartSec"), "infinity");
    EXPECT_EQ(entry(section(unit, "Install"), "WantedBy"), "multi-user.target");
    EXPECT_NE(unit.find("systemctl enable \"" + (tree / "systemd/vantrel-snapshot.service").string() + "\""),
              std::string::npos);
    // The store that seeds the state folder's holds a start-up entry, so the first boots count.
    EXPECT_NE(storeValue(tree / "registry.xml", RUN_KEY, "VantrelSnapshot").value_or(""), "");
}

// systemd's own checks of the installed unit: it verifies, and its exposure is below 5.0.
TEST(StartUpUnit, VerifiesAndIsExposedBelowFive) {
    const fs::path analyze = "/usr/bin/systemd-analyze";
    if (!fs::exists(analyze)) GTEST_SKIP() << "systemd-analyze is not installed";
    const std::string unit = (vntrtest::installTree() / "systemd/vantrel-snapshot.service").string();
    vntrtest::TempDir work;
    vntrtest::ProgramRun verified = vntrtest::runProgram({analyze.string(), "verify", unit}, work.path(), true, true);
    EXPECT_EQ(verified.code, 0) << verified.output;
    vntrtest::ProgramRun security = vntrtest::runProgram(
        {analyze.string(), "security", "--offline=true", "--no-pager", unit}, work.path(), true, true, {}, {{"SYSTEMD_COLORS", "0"}});
    std::smatch level;
    ASSERT_TRUE(std::regex_search(security.output, level, std::regex("Overall exposure level for [^:]+: ([0-9]+\\.[0-9]+)")))
        << security.output;
    EXPECT_LT(std::stod(level[1].str()), 5.0) << security.output;
}

// Boot after boot, as the unit starts it (seeding step, then the snapshot, without capabilities): the
// first seeds the state folder's store from the installation's, three starts count, the fourth
// profiles the sample machine and empties the entry, and every later boot ends at once, where a
// start without the unit's setting would open the window. The seeding step never touches a store
// that is there.
TEST_F(FreshMachine, BootStartsEndOnceTheStartUpEntryIsEmptied) {
    const fs::path store = stateFolder / "registry.xml";
    for (int boot = 1; boot <= 6; ++boot) {
        SCOPED_TRACE(boot);
        if (boot == 1) {
            // The seeding alone, to point the seeded profile folder into this case's state folder.
            fs::create_directories(stateFolder);
            auto service = section(unitText(), "Service");
            std::vector<std::string> seed = words(replaced(entry(service, "ExecStartPre"), "/var/lib/vantrel", stateFolder.string()));
            ASSERT_EQ(run(seed).code, 0);
            ASSERT_EQ(vntrtest::readFile(store), vntrtest::readFile(vntrtest::installTree() / "registry.xml"));
            EXPECT_EQ(ownerOf(store).mode, 0644u);
            setStoreValue(store, SNAPSHOT_KEY, "string", "ProfilePath", (stateFolder / "profiles").string());
        }
        const std::string before = vntrtest::readFile(store);
        auto [seeded, started] = bootAsTheUnit();
        EXPECT_EQ(seeded, 0);
        EXPECT_EQ(started, 0) << log();
        const std::int64_t counter = std::min(boot, 4);
        EXPECT_EQ(storeValue(store, SNAPSHOT_KEY, "RunCount"), std::to_string(counter));
        EXPECT_EQ(storeValue(store, RUN_KEY, "VantrelSnapshot").value_or("") == "", boot >= 4);
        EXPECT_EQ(fs::exists(stateFolder / "profiles/profileBase.info"), boot >= 4);
        if (boot > 4) {
            EXPECT_EQ(vntrtest::readFile(store), before);
        }
    }
    const std::string baseline = storeValue(store, SNAPSHOT_KEY, "BaseLine").value_or("");
    EXPECT_FALSE(baseline.empty());
    EXPECT_TRUE(fs::is_regular_file(stateFolder / "profiles" / baseline));
    EXPECT_FALSE(fs::exists(stateFolder / ".registry.xml.seed"));
    std::string text = log();
    size_t empties = 0;
    for (size_t at = 0; (at = text.find("The start-up entry is empty: nothing to do at start-up.", at)) != std::string::npos; ++at)
        ++empties;
    EXPECT_EQ(empties, 2u);
    EXPECT_EQ(text.find("FATAL"), std::string::npos);
}
