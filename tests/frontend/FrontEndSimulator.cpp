// vntr_frontend_sim: plays the front end of the headless mode. It starts the program in a working
// folder, reads results.xml while the run goes (every read must be a well-formed document), answers
// the message boxes through messageboxresponse.xml or writes cancel and navigation requests, and
// at the end prints the final results.xml, the event log and the program's exit code.
//
//   vntr_frontend_sim [options] PROGRAM [ARGUMENT...]
//     --work DIR       the working folder (default: the current folder)
//     --box ACTIONS    what to do at the next message box; once per box, in order. ACTIONS is one
//                      or more of, joined with "+": a button index ("1"), "raw:TEXT" (TEXT is
//                      written as the response, as a careless front end might), "cancel",
//                      "navigate" (write that request instead of answering), "second" (start a
//                      second copy of the program in the same folder and wait for it first),
//                      or a hostile response: "link:PATH" (a symbolic link to PATH), "fifo" (a
//                      named pipe nobody writes), "folder", "oversized" (a well-formed response
//                      padded beyond 64 KiB), "garbage" (64 KiB of binary bytes);
//                      "none" (leave the box until the engine withdraws it); "seen:PATH"
//                      (write an empty file at PATH, for a module that ends its box once the
//                      front end has seen it);
//                      "swap:DIR" (rename the working folder away, to its name with ".opened"
//                      added, put a link to DIR in its place, go on in the renamed folder and
//                      wait until the program writes results.xml there again).
//                      Boxes beyond the list are answered with button 0.
//     --quiet          no status lines while the run goes, nothing that depends on timing
//     --mask-times     the event log's time stamps printed as <time>
//     --timeout SEC    stop the program after SEC seconds (default 120)
//
// Exit code: the program's (as a parent sees it, 0 to 255), 1 when a read of an exchange file was
// not well-formed, 2 for a usage error or a timeout.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto POLL = std::chrono::milliseconds(20);

struct Options {
    fs::path work = ".";
    std::vector<std::string> boxes;
    bool quiet = false;
    bool maskTimes = false;
    int timeoutSeconds = 120;
    std::vector<std::string> program;
};

std::optional<std::string> readFile(const fs::path& file) {
    // A folder of that name is no file to read.
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// As a front end should write: whole, under a temporary name, then renamed.
void writeAtomically(const fs::path& file, const std::string& text) {
    fs::path temp = file.parent_path() / ("." + file.filename().string() + ".tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
    }
    fs::rename(temp, file);
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep)) parts.push_back(part);
    return parts;
}

pid_t start(const std::vector<std::string>& program, const fs::path& work) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(work.c_str()) != 0) {
            std::perror(("the working folder " + work.string()).c_str());
            ::_exit(127);
        }
        std::vector<char*> argv;
        for (const auto& a : program) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        std::perror(argv[0]);
        ::_exit(127);
    }
    return pid;
}

// The exit code as a parent sees it, or none while the child runs.
std::optional<int> exited(pid_t pid, bool wait) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, wait ? 0 : WNOHANG);
    if (r != pid) return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class FrontEnd {
public:
    explicit FrontEnd(Options o) : options(std::move(o)) {}

    int run() {
        work = fs::absolute(options.work);
        // A folder named for the run is made for it (a front end would make its exchange folder).
        std::error_code made;
        if (fs::create_directories(work, made); made) {
            std::cerr << "cannot make the working folder " << work << ": " << made.message() << std::endl;
            return 2;
        }
        pid_t pid = start(options.program, work);
        if (pid < 0) {
            std::cerr << "cannot start " << options.program[0] << std::endl;
            return 2;
        }
        say("run: " + commandLine(options.program));
        const auto deadline = Clock::now() + std::chrono::seconds(options.timeoutSeconds);
        std::optional<int> code;
        while (!(code = exited(pid, false))) {
            if (Clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                exited(pid, true);
                std::cout << "timeout: the program ran longer than " << options.timeoutSeconds << " s" << std::endl;
                return 2;
            }
            readResults();
            handleBox();
            std::this_thread::sleep_for(POLL);
        }
        readResults();
        report(*code);
        return malformedReads > 0 ? 1 : *code;
    }

private:
    void say(const std::string& line) const { std::cout << line << std::endl; }
    void progress(const std::string& line) const {
        if (!options.quiet) say(line);
    }

    // The program and its command line, without the start-up definitions before it.
    static std::string commandLine(const std::vector<std::string>& program) {
        std::string text = fs::path(program[0]).filename().string();
        size_t i = 1;
        while (i < program.size() && program[i].rfind("-D", 0) == 0) ++i;
        for (; i < program.size(); ++i) text += " " + program[i];
        return text;
    }

    // One read of an exchange file: none when it is not there; a document that is not well-formed
    // is reported and counted.
    std::optional<pugi::xml_document> readXml(const char* name, std::string* text = nullptr) {
        auto content = readFile(work / name);
        if (!content) return std::nullopt;
        if (text) *text = *content;
        pugi::xml_document doc;
        pugi::xml_parse_result parsed = doc.load_string(content->c_str());
        if (!parsed || !doc.document_element()) {
            ++malformedReads;
            say(std::string("MALFORMED ") + name + " (" + parsed.description() + "): " + *content);
            return std::nullopt;
        }
        return doc;
    }

    void readResults() {
        std::string text;
        auto doc = readXml("results.xml", &text);
        if (!doc || text == lastResults) return;
        lastResults = text;
        pugi::xml_node root = doc->document_element();
        std::string status = root.attribute("STATUS").value();
        if (status == "Running") seenRunning = true;
        if (std::find(statuses.begin(), statuses.end(), status) == statuses.end()) statuses.push_back(status);
        std::map<std::string, int> icons;
        std::string now;
        for (pugi::xml_node t : root.children("TEST")) {
            std::string icon = t.attribute("RESULT_ICON").value();
            ++icons[icon];
            if (icon == "Running")
                now += std::string(" | now: ") + t.attribute("DESC").value() + " " + t.attribute("PERCENT").value() + "%";
        }
        std::string line = "status: " + status + " | " + root.attribute("LINE1").value();
        for (const auto& [icon, n] : icons) line += " | " + std::to_string(n) + " " + icon;
        progress(line + now);
    }

    void handleBox() {
        // After an answer the engine deletes both files: a request seen before that is the old one.
        if (awaitingConsumption) {
            if (fs::exists(work / (answered ? "messageboxresponse.xml" : "messagebox.xml"))) return;
            if (!answered) say("box: withdrawn");
            awaitingConsumption = false;
        }
        auto doc = readXml("messagebox.xml");
        if (!doc) return;
        pugi::xml_node box = doc->document_element();
        std::vector<std::string> buttons;
        for (pugi::xml_node b : box.child("buttons").children("button")) buttons.push_back(b.text().get());
        std::string line = std::string("box: ") + box.child_value("icon") + " \"" + box.child_value("caption") + "\" \"" +
                           box.child_value("message") + "\" [";
        for (size_t i = 0; i < buttons.size(); ++i) line += (i ? "|" : "") + buttons[i];
        say(line + "]");

        // A front end shows the box over the running page: wait for the run's progress first. A
        // results file that is a folder never shows any.
        for (auto until = Clock::now() + std::chrono::seconds(30);
             !seenRunning && !fs::is_directory(work / "results.xml") && Clock::now() < until;) {
            std::this_thread::sleep_for(POLL);
            readResults();
        }

        std::string actions = nextBox < options.boxes.size() ? options.boxes[nextBox] : "0";
        ++nextBox;
        answered = false;
        for (const std::string& action : split(actions, '+')) act(action, buttons);
        awaitingConsumption = true;
    }

    void act(const std::string& action, const std::vector<std::string>& buttons) {
        if (action == "cancel" || action == "navigate") {
            const char* file = action == "cancel" ? "cancel.xml" : "navigation.xml";
            writeAtomically(work / file, "<?xml version=\"1.0\"?><request/>\n");
            say(std::string("request: ") + file);
        } else if (action == "second") {
            pid_t second = start(options.program, work);
            std::optional<int> code;
            for (auto until = Clock::now() + std::chrono::seconds(60); !(code = exited(second, false)) && Clock::now() < until;)
                std::this_thread::sleep_for(POLL);
            if (!code) {
                ::kill(second, SIGKILL);
                code = exited(second, true);
            }
            say("second: exit " + std::to_string(*code));
            // The running engine's next write replaces what the refused one left: timing decides.
            std::string text;
            if (auto doc = readXml("results.xml", &text))
                progress(std::string("second: results.xml ") + doc->document_element().attribute("STATUS").value() + " | " +
                         doc->document_element().attribute("LINE1").value());
        } else if (action.rfind("link:", 0) == 0 || action == "fifo" || action == "folder" || action == "oversized" ||
                   action == "garbage") {
            hostile(action);
            say("answer: " + action);
            answered = true;
        } else if (action.rfind("swap:", 0) == 0) {
            swap(action.substr(5));
        } else if (action == "none") {
            say("answer: none");  // the box stays until the engine withdraws it
        } else if (action.rfind("seen:", 0) == 0) {
            writeAtomically(action.substr(5), "");
        } else if (action.rfind("raw:", 0) == 0) {
            std::ofstream(work / "messageboxresponse.xml", std::ios::binary) << action.substr(4);
            say("answer: raw " + action.substr(4));
            answered = true;
        } else {
            int index = std::stoi(action);
            writeAtomically(work / "messageboxresponse.xml",
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<messageboxresponse>" + std::to_string(index) +
                                "</messageboxresponse>\n");
            std::string label = index >= 0 && static_cast<size_t>(index) < buttons.size() ? buttons[index] : "?";
            say("answer: " + std::to_string(index) + " (" + label + ")");
            answered = true;
        }
    }

    void hostile(const std::string& action) {
        const fs::path response = work / "messageboxresponse.xml";
        if (action.rfind("link:", 0) == 0) {
            fs::create_symlink(action.substr(5), response);
        } else if (action == "fifo") {
            if (::mkfifo(response.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        } else if (action == "folder") {
            fs::create_directory(response);
        } else if (action == "oversized") {
            writeAtomically(response, "<?xml version=\"1.0\"?>\n<messageboxresponse>0</messageboxresponse>\n" +
                                          std::string(70 * 1024, ' ') + "\n");
        } else {
            std::string bytes(64 * 1024, '\0');
            uint32_t x = 2463534242u;
            for (char& c : bytes) {
                x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                c = static_cast<char>(x);
            }
            writeAtomically(response, bytes);
        }
    }

    // What a user who may change the working folder's parent can do: the program holds its folder
    // open, so the run, and this front end, go on in the renamed folder.
    void swap(const fs::path& target) {
        struct stat before {};
        if (::stat((work / "results.xml").c_str(), &before) != 0) before.st_ino = 0;
        const fs::path opened = work.string() + ".opened";
        fs::rename(work, opened);
        fs::create_directory_symlink(target, work);
        work = opened;
        say("swap: the working folder is a link to " + target.string());
        // Each write renames a new file into place: another inode.
        for (auto until = Clock::now() + std::chrono::seconds(30); Clock::now() < until;) {
            struct stat now {};
            if (::stat((work / "results.xml").c_str(), &now) == 0 && now.st_ino != before.st_ino) {
                say("swap: results.xml written again in the renamed folder");
                return;
            }
            std::this_thread::sleep_for(POLL);
        }
        say("swap: results.xml not written again in the renamed folder");
    }

    void report(int code) {
        say("exit: " + std::to_string(code));
        std::string left;
        for (const char* name : {"cancel.xml", "navigation.xml", "messagebox.xml", "messageboxresponse.xml"})
            if (fs::exists(work / name)) left += std::string(" ") + name;
        say("left:" + (left.empty() ? std::string(" nothing") : left));
        say(malformedReads == 0 ? "reads: all well-formed" : "reads: " + std::to_string(malformedReads) + " not well-formed");
        std::string seen;
        for (const auto& s : statuses) seen += (seen.empty() ? " " : ", ") + s;
        say("statuses:" + (seen.empty() ? std::string(" none") : seen));
        say("--- results.xml");
        auto results = readFile(work / "results.xml");
        say(results ? *results : "(none)");
        say("--- VNTrEventLog.txt");
        auto log = readFile(work / "VNTrEventLog.txt");
        std::string text = log ? *log : "(none)\n";
        if (options.maskTimes) text = std::regex_replace(text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \S+)"), "<time>");
        std::cout << text << "--- end" << std::endl;
    }

    Options options;
    fs::path work;
    std::string lastResults;
    // Every status read, in the order first seen.
    std::vector<std::string> statuses;
    bool seenRunning = false;
    bool awaitingConsumption = false;
    bool answered = false;
    size_t nextBox = 0;
    int malformedReads = 0;
};

int usage() {
    std::cerr << "usage: vntr_frontend_sim [--work DIR] [--box ACTIONS]... [--quiet] [--mask-times] [--timeout SEC] "
                 "PROGRAM [ARGUMENT...]"
              << std::endl;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (a == "--work") {
            auto v = value();
            if (!v) return usage();
            options.work = *v;
        } else if (a == "--box") {
            auto v = value();
            if (!v) return usage();
            options.boxes.push_back(*v);
        } else if (a == "--timeout") {
            auto v = value();
            if (!v) return usage();
            options.timeoutSeconds = std::atoi(v->c_str());
        } else if (a == "--quiet") {
            options.quiet = true;
        } else if (a == "--mask-times") {
            options.maskTimes = true;
        } else if (a == "--") {
            ++i;
            break;
        } else if (a.rfind("--", 0) == 0) {
            return usage();
        } else {
            break;
        }
    }
    for (; i < argc; ++i) options.program.push_back(argv[i]);
    if (options.program.empty()) return usage();
    // The program starts in the working folder: a path relative to this one must not move.
    if (options.program[0].find('/') != std::string::npos) options.program[0] = fs::absolute(options.program[0]).string();
    try {
        return FrontEnd(std::move(options)).run();
    } catch (const std::exception& e) {
        std::cerr << "vntr_frontend_sim: " << e.what() << std::endl;
        return 2;
    }
}
