#include "base/LoaderPath.h"

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <set>
#include <string_view>

namespace vntr::base {

namespace {

// Bounds on what is read of a file's headers: far beyond any real program.
constexpr std::size_t ELF_MAX_HEADERS = 4096;
constexpr std::size_t ELF_MAX_DYNAMIC = 1u << 20;
constexpr std::size_t ELF_MAX_TEXT = 1u << 16;
constexpr std::size_t ELF_MAX_NAME = 4096;
// Folders looked at for one program; a search path that keeps naming new ones is refused.
constexpr std::size_t LOADER_MAX_FOLDERS = 256;
// Files looked at for one program: its own, each library in those folders and each named by a path.
constexpr std::size_t LOADER_MAX_FILES = 8192;
constexpr const char* NOT_ELF = "it is not an ELF file of this machine";

bool elfRead(int fd, void* into, std::size_t size, uint64_t at) {
    auto* p = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        at += static_cast<uint64_t>(n);
    }
    return true;
}

struct ElfLoad {
    uint64_t vaddr, offset, size;
};

// A library an object makes the loader load by name, and how: DT_NEEDED, or the library behind a
// filter (DT_FILTER, DT_AUXILIARY), which the loader finds the same way.
struct ElfNeed {
    std::string name;
    const char* how;  // "needs", "filters through (DT_FILTER)", ...
};

// What the loader reads of a file's headers: its search path text ("" when it has none), the
// libraries it loads for it in order, the tag of any list of audit libraries it names (the loader
// would load them before the program; 0 for none) and its program interpreter ("" for none).
struct ElfDynamic {
    std::string searchText;
    std::vector<ElfNeed> needed;
    int64_t auditTag = 0;
    std::string interpreter;
};

// A NUL-terminated text of at most `limit` bytes at `index` of the string table at `offset`.
bool elfString(int fd, uint64_t offset, uint64_t size, uint64_t index, std::size_t limit, std::string& text) {
    if (index >= size) return false;
    std::string raw(static_cast<std::size_t>(std::min<uint64_t>(size - index, limit)), '\0');
    if (!elfRead(fd, raw.data(), raw.size(), offset + index)) return false;
    const std::size_t end = raw.find('\0');
    if (end == std::string::npos) return false;
    text = raw.substr(0, end);
    return true;
}

// The dynamic section of an open ELF file of one class.
template <class Ehdr, class Phdr, class Dyn>
bool elfDynamicOf(int fd, ElfDynamic& out, std::string& error) {
    Ehdr eh{};
    if (!elfRead(fd, &eh, sizeof eh, 0)) return error = "its ELF header cannot be read", false;
    if (eh.e_phentsize != sizeof(Phdr) || eh.e_phnum > ELF_MAX_HEADERS)
        return error = "its program headers are malformed", false;
    std::vector<Phdr> headers(eh.e_phnum);
    if (!headers.empty() && !elfRead(fd, headers.data(), headers.size() * sizeof(Phdr), eh.e_phoff))
        return error = "its program headers cannot be read", false;
    std::vector<ElfLoad> loads;
    const Phdr* dynamic = nullptr;
    const Phdr* interpreter = nullptr;
    std::size_t interpreters = 0;
    for (const Phdr& h : headers) {
        if (h.p_type == PT_LOAD) loads.push_back({h.p_vaddr, h.p_offset, h.p_filesz});
        if (h.p_type == PT_DYNAMIC) dynamic = &h;
        if (h.p_type == PT_INTERP && interpreters++ == 0) interpreter = &h;
    }
    // The kernel starts the first interpreter named: a second is a shape no linker writes, and one
    // judged in its place would not be what runs.
    if (interpreters > 1) return error = "it names more than one program interpreter (PT_INTERP)", false;
    out = ElfDynamic{};
    // The kernel starts a program through its interpreter, named at a file offset.
    if (interpreter != nullptr &&
        (!elfString(fd, interpreter->p_offset, interpreter->p_filesz, 0, ELF_MAX_NAME, out.interpreter) ||
         out.interpreter.empty()))
        return error = "its program interpreter cannot be read", false;
    if (dynamic == nullptr) return true;  // a static program: the loader never looks for libraries
    // The loader reads the entries where a load segment puts them in memory, at the section's
    // address, up to DT_NULL, whatever the section's sizes say: they are read here only when those
    // are the section's own bytes of the file.
    if (dynamic->p_filesz < dynamic->p_memsz)
        return error = "its dynamic section is larger in memory than in the file", false;
    if (dynamic->p_filesz > ELF_MAX_DYNAMIC) return error = "its dynamic section is too large", false;
    bool inPlace = false;
    for (const ElfLoad& l : loads)
        if (dynamic->p_vaddr >= l.vaddr && dynamic->p_vaddr - l.vaddr <= l.size &&
            dynamic->p_filesz <= l.size - (dynamic->p_vaddr - l.vaddr))
            inPlace = l.offset + (dynamic->p_vaddr - l.vaddr) == dynamic->p_offset;  // a later segment maps over
    if (!inPlace) return error = "its dynamic section is not loaded from the file's bytes that hold it", false;
    std::vector<Dyn> entries(dynamic->p_filesz / sizeof(Dyn));
    if (!entries.empty() && !elfRead(fd, entries.data(), entries.size() * sizeof(Dyn), dynamic->p_offset))
        return error = "its dynamic section cannot be read", false;
    uint64_t strtab = 0, strsz = 0, runpath = 0, rpath = 0;
    bool hasStrtab = false, hasRunpath = false, hasRpath = false, ended = false;
    std::vector<std::pair<uint64_t, const char*>> needed;
    for (const Dyn& d : entries) {
        if (d.d_tag == DT_NULL) {
            ended = true;
            break;
        }
        if (d.d_tag == DT_STRTAB) strtab = d.d_un.d_ptr, hasStrtab = true;
        if (d.d_tag == DT_STRSZ) strsz = d.d_un.d_val;
        if (d.d_tag == DT_RUNPATH) runpath = d.d_un.d_val, hasRunpath = true;
        if (d.d_tag == DT_RPATH) rpath = d.d_un.d_val, hasRpath = true;
        if (d.d_tag == DT_NEEDED) needed.emplace_back(d.d_un.d_val, "needs");
        if (d.d_tag == DT_FILTER) needed.emplace_back(d.d_un.d_val, "filters through (DT_FILTER)");
        if (d.d_tag == DT_AUXILIARY) needed.emplace_back(d.d_un.d_val, "filters through (DT_AUXILIARY)");
        if (d.d_tag == DT_AUDIT || d.d_tag == DT_DEPAUDIT) out.auditTag = d.d_tag;
    }
    if (!ended) return error = "its dynamic section does not end (DT_NULL) within the file's bytes", false;
    if (!hasRunpath && !hasRpath && needed.empty()) return true;
    if (!hasStrtab) return error = "it has no string table", false;
    // The string table is named by its address: found through the segment that loads it.
    uint64_t offset = 0;
    bool found = false;
    for (const ElfLoad& l : loads)
        if (strtab >= l.vaddr && strtab - l.vaddr < l.size) offset = l.offset + (strtab - l.vaddr), found = true;
    if (!found) return error = "its string table lies outside its segments", false;
    // The loader takes RUNPATH when there is one and then ignores RPATH.
    if ((hasRunpath || hasRpath) &&
        !elfString(fd, offset, strsz, hasRunpath ? runpath : rpath, ELF_MAX_TEXT, out.searchText))
        return error = "its search path cannot be read", false;
    for (const auto& [index, how] : needed) {
        std::string name;
        if (!elfString(fd, offset, strsz, index, ELF_MAX_NAME, name) || name.empty())
            return error = "the name of a library it needs cannot be read", false;
        out.needed.push_back({std::move(name), how});
    }
    return true;
}

std::string loaderQuoted(const std::string& s) { return "\"" + s + "\""; }

bool isSharedLibraryName(const std::string& name) {
    const std::size_t so = name.find(".so");
    return so != std::string::npos && so > 0 && (so + 3 == name.size() || name[so + 3] == '.');
}

std::string againstFolder(const std::string& entry, const std::string& folder) {
    if (!entry.empty() && entry.front() == '/') return entry;
    return folder + "/" + entry;
}

}  // namespace

namespace {

enum class ElfPathRead { Read, NotElf, Refused };

bool wordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool holdsAt(const std::string& text, std::size_t at, std::string_view part) {
    return at <= text.size() && text.compare(at, part.size(), part) == 0;
}

// The length of the loader's word `word` written at `at` of `text` (as "$WORD" or "${WORD}"), or 0.
// As the loader reads it, a bare word ends only where no letter, digit or "_" follows it:
// "$ORIGIN_lib" is no word at all.
std::size_t wordAt(const std::string& text, std::size_t at, std::string_view word) {
    if (holdsAt(text, at, "${"))
        return holdsAt(text, at + 2, word) && holdsAt(text, at + 2 + word.size(), "}") ? word.size() + 3 : 0;
    if (!holdsAt(text, at + 1, word)) return 0;
    const std::size_t end = at + 1 + word.size();
    return end < text.size() && wordCharacter(text[end]) ? 0 : word.size() + 1;
}

// The loader's words in `text` put in, in one pass as the loader does: $ORIGIN replaced by
// `origin`, a "$" that starts no word kept as it stands. False for another of the loader's words
// ($LIB, $PLATFORM), whose folders are not known here, and for an origin whose own name holds a "$".
bool withOrigin(std::string& text, const std::string& origin) {
    for (std::size_t at = 0; (at = text.find('$', at)) != std::string::npos;) {
        if (const std::size_t length = wordAt(text, at, "ORIGIN"); length != 0) {
            if (origin.find('$') != std::string::npos) return false;
            text.replace(at, length, origin);
            at += origin.size();
            continue;
        }
        if (wordAt(text, at, "PLATFORM") != 0 || wordAt(text, at, "LIB") != 0) return false;
        ++at;
    }
    return true;
}

// The search path entries of `file` (origin put in, an empty entry as ".") and the rest of what
// the loader reads of it.
ElfPathRead dynamicOf(const std::string& file, const std::string& origin, std::vector<std::string>& entries,
                      ElfDynamic& dynamic, std::string& error) {
    entries.clear();
    dynamic = ElfDynamic{};
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = loaderQuoted(file) + " cannot be read: " + std::strerror(errno);
        return ElfPathRead::Refused;
    }
    struct stat st {};
    unsigned char ident[EI_NIDENT] = {};
    std::string why;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && elfRead(fd, ident, sizeof ident, 0) &&
              std::memcmp(ident, ELFMAG, SELFMAG) == 0;
    const unsigned char ownData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
    if (!ok || ident[EI_DATA] != ownData) {
        why = NOT_ELF;
        ok = false;
    } else if (ident[EI_CLASS] == ELFCLASS64) {
        ok = elfDynamicOf<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn>(fd, dynamic, why);
    } else if (ident[EI_CLASS] == ELFCLASS32) {
        ok = elfDynamicOf<Elf32_Ehdr, Elf32_Phdr, Elf32_Dyn>(fd, dynamic, why);
    } else {
        why = NOT_ELF;
        ok = false;
    }
    ::close(fd);
    if (!ok) {
        error = loaderQuoted(file) + " is refused: " + why;
        return why == NOT_ELF ? ElfPathRead::NotElf : ElfPathRead::Refused;
    }
    const std::string& text = dynamic.searchText;
    if (text.empty()) return ElfPathRead::Read;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(':', start);
        if (end == std::string::npos) end = text.size();
        std::string entry = text.substr(start, end - start);
        start = end + 1;
        if (!withOrigin(entry, origin)) {
            error = loaderQuoted(file) + " is refused: its search path " + loaderQuoted(text) +
                    " names a folder by a word of the loader other than $ORIGIN";
            entries.clear();
            return ElfPathRead::Refused;
        }
        entries.push_back(entry.empty() ? std::string(".") : entry);
    }
    return ElfPathRead::Read;
}

// Below each folder of a search path the loader first searches subfolders of its own: those of
// glibc-hwcaps that the CPU supports, then the old hwcap ones, each combination of "tls", the hwcap
// names and the platform in turn ("tls/x86_64/x86_64", "tls", "x86_64", ...). Taken here for any
// x86 CPU and either word size, in any order and as deep as such a combination goes, so that no
// choice of the loader's is missed; a missing one is judged by the nearest folder above it.
constexpr const char* HWCAPS_FOLDER = "glibc-hwcaps";
constexpr const char* HWCAPS_SUBFOLDERS[] = {"x86-64-v4", "x86-64-v3", "x86-64-v2"};
constexpr std::string_view LEGACY_SUBFOLDERS[] = {"tls",     "x86_64", "avx512_1", "haswell", "xeon_phi",
                                                  "sse2",    "i386",   "i486",     "i586",    "i686"};
constexpr int LEGACY_DEPTH = 4;

// The walk of checkLoaderFolders. ld.so looks for a library named without a slash in the RPATH of
// the object that needs it and of each object that loaded that one in turn, up to the program
// (unless the needing object has a RUNPATH), then in LD_LIBRARY_PATH, then in the needing object's
// RUNPATH, each folder after its hwcap subfolders; a name with a slash is opened as a path
// ($ORIGIN put in, a relative one against the working folder). The libraries of a filter
// (DT_FILTER, DT_AUXILIARY) are found as needed ones. Every folder any object so reached names in
// its search path is therefore one the loader may search for some library: all of them are
// checked, with their hwcap subfolders and every library in them.
class LoaderWalk {
public:
    LoaderWalk(std::string program, std::string workingFolder, uid_t owner)
        : program_(std::move(program)), workingFolder_(std::move(workingFolder)), owner_(owner) {}

    // The program (its real path) and the LD_LIBRARY_PATH entries; the first fault, or trusted.
    TrustVerdict run(const std::string& resolved, const std::vector<std::string>& libraryPath) {
        for (const std::string& e : libraryPath) addSearchPath(againstFolder(e.empty() ? "." : e, workingFolder_));
        // The loader takes the program's $ORIGIN from the program's real path.
        const std::string programFolder = resolved.substr(0, std::max<std::size_t>(resolved.rfind('/'), 1));
        files_.push_back({resolved, programFolder, false, true});
        seenFiles_.insert(resolved);
        while (!folders_.empty() || !files_.empty()) {
            if (!files_.empty()) {
                const File file = files_.front();
                files_.pop_front();
                if (TrustVerdict v = examine(file); !v.trusted) return v;
                continue;
            }
            const Folder folder = folders_.front();
            folders_.pop_front();
            if (TrustVerdict v = search(folder); !v.trusted) return v;
        }
        return TrustVerdict{true, {}, resolved};
    }

private:
    struct File {
        std::string path;
        std::string origin;  // the folder the loader takes it to be in
        bool found;          // found in a folder by its name: one that is no ELF file is never loaded
        bool program;        // the program itself, which the kernel starts through its interpreter
    };
    struct Folder {
        std::string path;
        bool top;         // a folder of a search path, with glibc-hwcaps subfolders
        int legacyDepth;  // how many old hwcap subfolders deeper the loader may search below it
    };

    TrustVerdict refusal(std::string reason) const { return TrustVerdict{false, std::move(reason), {}}; }

    void addSearchPath(std::string folder) { folders_.push_back({std::move(folder), true, LEGACY_DEPTH}); }

    TrustVerdict examine(const File& file) {
        std::vector<std::string> entries;
        ElfDynamic dynamic;
        std::string error;
        const ElfPathRead read = dynamicOf(file.path, file.origin, entries, dynamic, error);
        // A file that is no ELF library (a linker script) is never loaded and has none.
        if (read == ElfPathRead::NotElf && file.found) return TrustVerdict{true, {}, {}};
        if (read != ElfPathRead::Read) return refusal(error);
        // Audit libraries are loaded before the program by rules of their own: not followed here.
        if (dynamic.auditTag != 0)
            return refusal(loaderQuoted(file.path) + " is refused: it names audit libraries (" +
                           (dynamic.auditTag == DT_AUDIT ? "DT_AUDIT" : "DT_DEPAUDIT") + "), which the loader would load");
        if (file.program && !dynamic.interpreter.empty()) {
            // Opened by the kernel as written, a relative one against the working folder.
            TrustVerdict v = checkOwnedBy(againstFolder(dynamic.interpreter, workingFolder_), owner_);
            if (!v.trusted)
                return refusal(v.reason + " (the program interpreter " + loaderQuoted(dynamic.interpreter) + " of " +
                               loaderQuoted(file.path) + ")");
        }
        for (const std::string& e : entries) addSearchPath(againstFolder(e, workingFolder_));
        for (const ElfNeed& need : dynamic.needed) {
            // The loader puts its words in before it looks at the name.
            std::string name = need.name;
            if (!withOrigin(name, file.origin))
                return refusal(loaderQuoted(file.path) + " is refused: it " + need.how + " " + loaderQuoted(need.name) +
                               ", named by a word of the loader other than $ORIGIN");
            if (name.find('/') == std::string::npos) {
                if (!names_.insert(name).second || isSharedLibraryName(name)) continue;
                // A name of no library's shape is looked for in every folder already searched.
                for (const std::string& folder : searched_)
                    if (TrustVerdict v = library(folder, name, true); !v.trusted) return v;
                continue;
            }
            const std::string path = againstFolder(name, workingFolder_);
            if (!seenFiles_.insert(path).second) continue;
            if (seenFiles_.size() > LOADER_MAX_FILES) return tooMany();
            TrustVerdict v = checkOwnedBy(path, owner_);
            if (!v.trusted)
                return refusal(v.reason + " (the library " + loaderQuoted(need.name) + " that " + loaderQuoted(file.path) +
                               " " + need.how + " by its path)");
            files_.push_back({path, path.substr(0, std::max<std::size_t>(path.rfind('/'), 1)), false, false});
        }
        return TrustVerdict{true, {}, {}};
    }

    TrustVerdict search(const Folder& folder) {
        // A folder met again as a search path's own is searched deeper below than as a subfolder.
        const int depth = folder.legacyDepth + (folder.top ? 1 : 0);
        if (auto [at, added] = seenFolders_.emplace(folder.path, depth); !added) {
            if (at->second >= depth) return TrustVerdict{true, {}, {}};
            at->second = depth;
        }
        if (seenFolders_.size() > LOADER_MAX_FOLDERS)
            return refusal(loaderQuoted(program_) + " searches too many folders for its libraries");
        // Searched for names that are not there yet: no one else may be able to add them.
        const TrustVerdict v = checkSearchFolderOwnedBy(folder.path, owner_);
        if (!v.trusted) return refusal(v.reason + " (a folder of the search path of " + loaderQuoted(program_) + ")");
        if (v.resolved.empty()) return TrustVerdict{true, {}, {}};  // nothing there to load
        DIR* d = ::opendir(v.resolved.c_str());
        if (d == nullptr) return refusal(loaderQuoted(folder.path) + " cannot be read: " + std::strerror(errno));
        std::vector<std::string> names;
        bool hwcaps = false;
        while (const dirent* entry = ::readdir(d)) {
            const std::string_view name = entry->d_name;
            if (isSharedLibraryName(entry->d_name) || names_.count(entry->d_name) != 0) names.emplace_back(name);
            // No one else can add an entry here, so what is listed is all that will be searched below.
            if (folder.top && name == HWCAPS_FOLDER) hwcaps = true;
            if (folder.legacyDepth > 0 &&
                std::find(std::begin(LEGACY_SUBFOLDERS), std::end(LEGACY_SUBFOLDERS), name) != std::end(LEGACY_SUBFOLDERS))
                folders_.push_back({folder.path + "/" + std::string(name), false, folder.legacyDepth - 1});
        }
        ::closedir(d);
        if (hwcaps)
            for (const char* sub : HWCAPS_SUBFOLDERS)
                folders_.push_back({folder.path + "/" + HWCAPS_FOLDER + "/" + sub, false, 0});
        std::sort(names.begin(), names.end());
        if (std::find(searched_.begin(), searched_.end(), folder.path) == searched_.end()) searched_.push_back(folder.path);
        for (const std::string& name : names)
            if (TrustVerdict r = library(folder.path, name, false); !r.trusted) return r;
        return TrustVerdict{true, {}, {}};
    }

    // The library `name` in a folder the loader searches; with `ifThere`, one that is not there is
    // passed.
    TrustVerdict library(const std::string& folder, const std::string& name, bool ifThere) {
        const std::string path = folder + "/" + name;
        if (seenFiles_.count(path) != 0) return TrustVerdict{true, {}, {}};
        struct stat st {};
        if (ifThere && ::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return TrustVerdict{true, {}, {}};
        seenFiles_.insert(path);
        if (seenFiles_.size() > LOADER_MAX_FILES) return tooMany();
        TrustVerdict v = checkOwnedBy(path, owner_);
        if (!v.trusted) return v;
        files_.push_back({path, folder, true, false});
        return TrustVerdict{true, {}, {}};
    }

    TrustVerdict tooMany() const {
        return refusal(loaderQuoted(program_) + " may load too many files for its libraries");
    }

    const std::string program_;
    const std::string workingFolder_;
    const uid_t owner_;
    std::deque<Folder> folders_;
    std::deque<File> files_;
    std::map<std::string, int> seenFolders_;
    std::set<std::string> seenFiles_, names_;
    std::vector<std::string> searched_;
};

}  // namespace

bool readSearchPath(const std::string& file, const std::string& origin, std::vector<std::string>& entries,
                    std::string& error) {
    ElfDynamic dynamic;
    return dynamicOf(file, origin, entries, dynamic, error) == ElfPathRead::Read;
}

TrustVerdict checkLoaderFolders(const std::string& program, const std::vector<std::string>& libraryPath,
                                const std::string& workingFolder, uid_t owner) {
    const TrustVerdict verdict = checkOwnedBy(program, owner);
    if (!verdict.trusted) return verdict;
    return LoaderWalk(program, workingFolder, owner).run(verdict.resolved, libraryPath);
}

}  // namespace vntr::base
