#include "base/ProgramStart.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "base/LoaderPath.h"

namespace vntr::base {

namespace {

// What the kernel reads of a file to choose how to start it (BINPRM_BUF_SIZE).
constexpr std::size_t START_HEAD_SIZE = 256;

std::string startQuoted(const std::string& s) { return "\"" + s + "\""; }

TrustVerdict startRefused(std::string why) { return TrustVerdict{false, std::move(why), {}}; }

std::string startPathIn(const std::string& name, const std::string& folder) {
    return !name.empty() && name.front() == '/' ? name : folder + "/" + name;
}

std::string startBaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The first START_HEAD_SIZE bytes of `file`, read from the file held open; the rest stays zero, as the
// kernel leaves it for a shorter file. "" when read, else why not.
std::string readStartHead(const std::string& file, char (&head)[START_HEAD_SIZE]) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return startQuoted(file) + " cannot be read: " + std::strerror(errno);
    struct stat st {};
    std::string why;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) why = startQuoted(file) + " is not a regular file";
    for (std::size_t got = 0; why.empty() && got < START_HEAD_SIZE;) {
        const ssize_t n = ::pread(fd, head + got, START_HEAD_SIZE - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) why = startQuoted(file) + " cannot be read: " + std::strerror(errno);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return why;
}

bool scriptBlank(char c) { return c == ' ' || c == '\t'; }

const char* scriptNotBlank(const char* first, const char* last) {
    for (; first <= last; ++first)
        if (!scriptBlank(*first)) return first;
    return nullptr;
}

const char* scriptNameEnd(const char* first, const char* last) {
    for (; first <= last; ++first)
        if (scriptBlank(*first) || *first == '\0') return first;
    return nullptr;
}

// The text from `first` up to `last` or an earlier NUL.
std::string scriptText(const char* first, const char* last) {
    const void* nul = std::memchr(first, '\0', static_cast<std::size_t>(last - first));
    return std::string(first, nul != nullptr ? static_cast<const char*>(nul) : last);
}

struct ScriptLine {
    bool startable = false;  // the kernel finds an interpreter in it
    std::string interpreter;
    bool hasArgument = false;
    std::string argument;
};

// The "#!" line of `head` as the kernel reads it: up to the first line feed, or, without one, as far
// as it read when the interpreter's name ends within it (else it starts nothing); blanks around the
// name, which ends at a blank, and the rest, blanks trimmed, one argument.
ScriptLine scriptLine(const char (&head)[START_HEAD_SIZE]) {
    const char* last = head + START_HEAD_SIZE - 1;
    const char* end = static_cast<const char*>(std::memchr(head, '\n', START_HEAD_SIZE));
    if (end == nullptr) {
        end = scriptNotBlank(head + 2, last);
        if (end == nullptr || scriptNameEnd(end, last) == nullptr) return {};
        end = last;
    }
    while (scriptBlank(end[-1])) --end;
    const char* name = scriptNotBlank(head + 2, end);
    if (name == nullptr || name == end) return {};
    const char* separator = scriptNameEnd(name, end);
    const char* argument = separator != nullptr && *separator != '\0' ? scriptNotBlank(separator, end) : nullptr;
    ScriptLine line;
    line.startable = true;
    line.interpreter = scriptText(name, argument != nullptr ? separator : end);
    if (argument != nullptr) {
        line.hasArgument = true;
        line.argument = scriptText(argument, end);
    }
    return line;
}

class StartCheck {
public:
    StartCheck(std::string workingFolder, std::string pathVariable, uid_t owner)
        : workingFolder_(std::move(workingFolder)), pathVariable_(std::move(pathVariable)), owner_(owner) {}

    TrustVerdict start(const std::string& file) {
        started_.insert(file);
        return program(file, 0);
    }

private:
    // The file `file` (its real path, checked along its whole path) reached through `scripts`
    // scripts of one start.
    TrustVerdict program(const std::string& file, int scripts) {
        char head[START_HEAD_SIZE] = {};
        if (std::string why = readStartHead(file, head); !why.empty()) return startRefused(why);
        if (std::memcmp(head, ELFMAG, SELFMAG) == 0) return checkLoaderFolders(file, {}, workingFolder_, owner_);
        if (head[0] != '#' || head[1] != '!')
            return startRefused(startQuoted(file) + " is refused: it is neither an ELF program nor a script");
        if (scripts >= MAX_SCRIPT_LEVELS)
            return startRefused(startQuoted(file) + " is refused: it is a script beyond the " +
                                std::to_string(MAX_SCRIPT_LEVELS) + " the kernel goes through for one start");
        const ScriptLine line = scriptLine(head);
        if (!line.startable)
            return startRefused(startQuoted(file) +
                                " is refused: its first line names no interpreter the kernel would start");
        // The kernel opens the interpreter as written, a relative one against the working folder.
        const std::string of = " (the interpreter " + startQuoted(line.interpreter) + " of " + startQuoted(file) + ")";
        TrustVerdict v = checkOwnedBy(startPathIn(line.interpreter, workingFolder_), owner_);
        if (!v.trusted) return startRefused(v.reason + of);
        const std::string interpreter = v.resolved;
        v = program(interpreter, scripts + 1);
        if (!v.trusted) return startRefused(v.reason + of);
        const bool env = startBaseName(line.interpreter) == "env" || startBaseName(interpreter) == "env";
        if (line.hasArgument && env) {
            v = envProgram(line.argument, file);
            if (!v.trusted) return v;
        }
        return TrustVerdict{true, {}, file};
    }

    // The program env runs when its argument is `name` and the script `script` follows it.
    TrustVerdict envProgram(const std::string& name, const std::string& script) {
        if (name.empty() || name.front() == '-' || name.find('=') != std::string::npos)
            return startRefused(startQuoted(script) + " is refused: its interpreter env is given " + startQuoted(name) +
                                ", which env does not take as the name of the program to run");
        const std::string runs = " (the program " + startQuoted(name) + " that env runs for " + startQuoted(script) + ")";
        std::string found;
        if (name.find('/') != std::string::npos) {
            found = startPathIn(name, workingFolder_);
        } else {
            // As execvp looks: each folder in turn (an empty entry is the working folder), the first
            // that holds a file of the name it may run; one added to a folder before it would run instead.
            for (std::size_t start = 0; found.empty() && start <= pathVariable_.size();) {
                std::size_t end = pathVariable_.find(':', start);
                if (end == std::string::npos) end = pathVariable_.size();
                const std::string entry = pathVariable_.substr(start, end - start);
                start = end + 1;
                const std::string folder = startPathIn(entry.empty() ? "." : entry, workingFolder_);
                const TrustVerdict f = checkSearchFolderOwnedBy(folder, owner_);
                if (!f.trusted)
                    return startRefused(f.reason + " (a folder of PATH where env looks for " + startQuoted(name) + ")");
                struct stat st {};
                const std::string candidate = folder + "/" + name;
                if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                    (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
                    found = candidate;
            }
            if (found.empty())
                return startRefused(startQuoted(name) + ", the program env is to run for " + startQuoted(script) +
                                    ", is in no folder of PATH");
        }
        TrustVerdict v = checkOwnedBy(found, owner_);
        if (!v.trusted) return startRefused(v.reason + runs);
        // Started anew by env: judged once, however often a script comes back to it.
        if (!started_.insert(v.resolved).second) return v;
        v = program(v.resolved, 0);
        return v.trusted ? v : startRefused(v.reason + runs);
    }

    const std::string workingFolder_;
    const std::string pathVariable_;
    const uid_t owner_;
    std::set<std::string> started_;
};

}  // namespace

TrustVerdict checkProgramStart(const std::string& file, const std::string& workingFolder, const std::string& pathVariable,
                               uid_t owner) {
    return StartCheck(workingFolder, pathVariable, owner).start(file);
}

}  // namespace vntr::base
