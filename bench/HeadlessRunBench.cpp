// A timed whole-program run of the headless mode: a generated machine whose 100 tests record
// 50,000 message events over about ten seconds, run with "-s" while this program polls results.xml
// like a front end. Reports every rewrite of results.xml (from the program log), the events
// recorded (from the event log), every read's well-formedness and the program's peak memory.
// Needs administrator rights (root) and the built installation; not part of the test pass.
//
//   headless_run_bench [tests] [events per test]       (default 100 500)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path installTree() {
    const char* s = std::getenv("VNTR_INSTALL_TREE");
    return s ? fs::path(s) : fs::path(VNTR_INSTALL_TREE_DEFAULT);
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// Ten disks with ten tests each; a test is ten steps of 10 ms, each followed by its share of
// events (every tenth an error with a code); every tenth test fails.
void writeMachineAndScript(const fs::path& dir, int tests, int eventsPerTest) {
    std::ostringstream machine, script;
    machine << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<machine name=\"bench\">\n  <module guid=\"vntrdisk\" name=\"Disk\"/>\n";
    script << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<script description=\"bench.xml\">\n";
    // Tests are shared out with the count rounded up, so 100 tests give 10 per disk and 95 tests
    // give 10 per disk with only 5 on the last; with fewer than 10 tests, such as 5, the disks
    // past the fifth get empty test sets.
    const int disks = 10, perDisk = (tests + disks - 1) / disks;
    // The event number runs across all tests, so every message and error code in the machine is
    // different.
    int event = 0;
    for (int t = 0; t < tests; ++t) {
        machine << "  <test guid=\"t" << t << "\" module=\"vntrdisk\" key=\"Test" << t << "\" name=\"Disk Test " << t << "\">\n"
                << "    <behaviour result=\"" << (t % 10 == 9 ? "FAIL" : "PASS") << "\">\n";
        for (int step = 1; step <= 10; ++step) {
            machine << "      <step percent=\"" << step * 10 << "\" progress=\"Block " << step << "\" delay=\"10\"/>\n";
            // Each step gets eventsPerTest / 10 events by integer division: 500 gives 50 per step,
            // while 505 also gives 50, dropping the rest.
            for (int e = 0; e < eventsPerTest / 10; ++e, ++event) {
                bool error = event % 10 == 0;
                // Events 0, 10, 20 and so on are errors; of the others, multiples of 3 are
                // warnings and the rest informative. For example, 3 is a warning, 4 is informative
                // and 30 is an error.
                machine << "      <event type=\"" << (error ? "ERR" : event % 3 ? "INFORMATIVE" : "WARNING")
                        << "\" message=\"Block " << event << " of test " << t << " checked\"";
                if (error) machine << " code=\"E-" << event << "\"";
                machine << "/>\n";
            }
        }
        machine << "    </behaviour>\n  </test>\n";
    }
    for (int d = 0; d < disks; ++d) {
        // The same locator goes into the machine's device and the script's test set, which ties
        // the set's tests to that disk.
        machine << "  <device guid=\"disk" << d << "\" type=\"HardDrive\" name=\"Disk " << d << "\" hwLocator=\"DISK\\" << d << "\">\n";
        script << "\t<testSet>\n\t\t<device capabilities=\"HardDrive\" hwLocator=\"DISK\\" << d << "\"/>\n";
        // The bound by tests keeps the last disk from naming tests past the end.
        for (int t = d * perDisk; t < std::min(tests, (d + 1) * perDisk); ++t) {
            machine << "    <test ref=\"t" << t << "\"/>\n";
            script << "\t\t\t<test key=\"Test" << t << "\" module=\"vntrdisk\"/>\n";
        }
        machine << "  </device>\n";
        script << "\t</testSet>\n";
    }
    machine << "</machine>\n";
    script << "</script>\n";
    writeFile(dir / "machine.xml", machine.str());
    writeFile(dir / "bench.xml", script.str());
}

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 keeps missing rights apart from a missed goal, which returns 1.
    if (::geteuid() != 0) {
        std::cerr << "headless_run_bench: the headless mode needs administrator rights (root)" << std::endl;
        return 2;
    }
    const int tests = argc > 1 ? std::atoi(argv[1]) : 100;
    const int eventsPerTest = argc > 2 ? std::atoi(argv[2]) : 500;
    // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/headless_run_bench.XXXXXX";
    fs::path dir = ::mkdtemp(pattern);
    writeMachineAndScript(dir, tests, eventsPerTest);
    writeFile(dir / "log4j.properties",
              "log4j.rootLogger=DEBUG, logfile\nlog4j.appender.logfile=org.apache.log4j.FileAppender\n"
              "log4j.appender.logfile.layout=org.apache.log4j.PatternLayout\n"
              "log4j.appender.logfile.layout.ConversionPattern=%d{ISO8601} %-5p %c - %m%n\n");
    writeFile(dir / "registry.xml", "<?xml version=\"1.0\"?>\n<registry version=\"1\"/>\n");

    // The clock starts before the fork, so the time includes the program's start-up.
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        // The script is named relative to the folder, so the child must start there; 127 marks a
        // failed start.
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        ::setenv("VNTR_MACHINE", (dir / "machine.xml").c_str(), 1);
        std::vector<std::string> args = {(installTree() / "vntr5qelw32").string(), "-Dvntrinc.log.output=" + dir.string(),
                                         "-Dvntrinc.log4j.configuration.file=" + (dir / "log4j.properties").string(),
                                         "-Dvntrinc.registry.store=" + (dir / "registry.xml").string(), "-s", "bench.xml"};
        // The pointers point into args, which must outlive execv; the list ends with a null
        // pointer.
        std::vector<char*> a;
        for (auto& s : args) a.push_back(s.data());
        a.push_back(nullptr);
        ::execv(a[0], a.data());
        ::_exit(127);
    }

    int reads = 0, malformed = 0;
    std::string last;
    int status = 0;
    struct rusage usage {};
    // With WNOHANG, wait4 returns 0 while the child runs, and this file is polled every 20 ms.
    // Once the child has ended, usage holds its resource use.
    while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
        std::string text = readFile(dir / "results.xml");
        // Only a non-empty text that differs from the last one counts as a read. A text caught
        // halfway through a rewrite fails to parse and counts as not well-formed.
        if (!text.empty() && text != last) {
            last = text;
            ++reads;
            pugi::xml_document doc;
            if (!doc.load_string(text.c_str())) ++malformed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::vector<double> writes;
    std::regex written(R"(Result file written in ([0-9.]+) ms\.)");
    std::istringstream log(readFile(dir / "vantrel.log"));
    for (std::string line; std::getline(log, line);) {
        std::smatch m;
        if (std::regex_search(line, m, written)) writes.push_back(std::stod(m[1]));
    }
    std::string eventLog = readFile(dir / "VNTrEventLog.txt");
    size_t events = 0;
    // Moving one past each match keeps the same marker from being counted twice.
    for (size_t at = 0; (at = eventLog.find("*Event type:", at)) != std::string::npos; ++at) ++events;
    if (std::getenv("BENCH_VERBOSE")) {
        for (double w : writes) std::cout << w << " ";
        std::cout << std::endl;
    }
    // After sorting, writes[size / 2] is the median (the upper middle one for an even count) and
    // back() is the slowest.
    std::sort(writes.begin(), writes.end());

    // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives MB.
    const double peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    const double worst = writes.empty() ? 0 : writes.back();
    // -1 stands for an end by a signal rather than by exit.
    std::cout << "exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << " after " << seconds << " s\n"
              << "message events in the event log: " << events << "\n"
              << "results.xml writes: " << writes.size() << ", median " << (writes.empty() ? 0 : writes[writes.size() / 2])
              << " ms, slowest " << worst << " ms\n"
              << "results.xml reads: " << reads << ", not well-formed: " << malformed << "\n"
              << "peak memory of the program: " << peakMb << " MB" << std::endl;
    fs::remove_all(dir);
    // The run passes only if the slowest write is under 50 ms, the peak is under 100 MB and no
    // read was malformed. A run with no writes counts as 0 ms.
    return (worst < 50 && peakMb < 100 && malformed == 0) ? 0 : 1;
}
