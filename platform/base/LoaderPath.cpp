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
#include <set>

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

// What the loader reads of a file's dynamic section: its search path text ("" when it has none)
// and the names of the libraries it needs, in order.
struct ElfDynamic {
    std::string searchText;
    std::vector<std::string> needed;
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
    for (const Phdr& h : headers) {
        if (h.p_type == PT_LOAD) loads.push_back({h.p_vaddr, h.p_offset, h.p_filesz});
        if (h.p_type == PT_DYNAMIC) dynamic = &h;
    }
    out = ElfDynamic{};
    if (dynamic == nullptr) return true;  // a static program: the loader never looks for libraries
    if (dynamic->p_filesz > ELF_MAX_DYNAMIC) return error = "its dynamic section is too large", false;
    std::vector<Dyn> entries(dynamic->p_filesz / sizeof(Dyn));
    if (!entries.empty() && !elfRead(fd, entries.data(), entries.size() * sizeof(Dyn), dynamic->p_offset))
        return error = "its dynamic section cannot be read", false;
    uint64_t strtab = 0, strsz = 0, runpath = 0, rpath = 0;
    bool hasStrtab = false, hasRunpath = false, hasRpath = false;
    std::vector<uint64_t> needed;
    for (const Dyn& d : entries) {
        if (d.d_tag == DT_NULL) break;
        if (d.d_tag == DT_STRTAB) strtab = d.d_un.d_ptr, hasStrtab = true;
        if (d.d_tag == DT_STRSZ) strsz = d.d_un.d_val;
        if (d.d_tag == DT_RUNPATH) runpath = d.d_un.d_val, hasRunpath = true;
        if (d.d_tag == DT_RPATH) rpath = d.d_un.d_val, hasRpath = true;
        if (d.d_tag == DT_NEEDED) needed.push_back(d.d_un.d_val);
    }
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
    for (const uint64_t index : needed) {
        std::string name;
        if (!elfString(fd, offset, strsz, index, ELF_MAX_NAME, name) || name.empty())
            return error = "the name of a library it needs cannot be read", false;
        out.needed.push_back(std::move(name));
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

// "$ORIGIN" and "${ORIGIN}" in `text` replaced by `origin`, in one pass: a folder whose own name
// holds the word is not expanded again. False for another of the loader's words ($LIB, $PLATFORM),
// whose folders are not known here.
bool withOrigin(std::string& text, const std::string& origin) {
    for (std::size_t at = 0; (at = text.find('$', at)) != std::string::npos;) {
        std::size_t length = 0;
        for (const char* word : {"${ORIGIN}", "$ORIGIN"})
            if (text.compare(at, std::strlen(word), word) == 0) length = std::strlen(word);
        if (length == 0) return false;
        text.replace(at, length, origin);
        at += origin.size();
    }
    // A "$" of the origin's own name is refused like another word.
    return text.find('$') == std::string::npos;
}

// The search path entries of `file` (origin put in, an empty entry as ".") and the libraries it
// needs, by their names as written.
ElfPathRead dynamicOf(const std::string& file, const std::string& origin, std::vector<std::string>& entries,
                      std::vector<std::string>& needed, std::string& error) {
    entries.clear();
    needed.clear();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = loaderQuoted(file) + " cannot be read: " + std::strerror(errno);
        return ElfPathRead::Refused;
    }
    struct stat st {};
    unsigned char ident[EI_NIDENT] = {};
    ElfDynamic dynamic;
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
    needed = std::move(dynamic.needed);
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

// The walk of checkLoaderFolders. ld.so looks for a library named without a slash in the RPATH of
// the object that needs it and of each object that loaded that one in turn, up to the program
// (unless the needing object has a RUNPATH), then in LD_LIBRARY_PATH, then in the needing object's
// RUNPATH; a name with a slash is opened as a path ($ORIGIN put in, a relative one against the
// working folder). Every folder any object so reached names in its search path is therefore one
// the loader may search for some library: all of them are checked, with every library in them.
class LoaderWalk {
public:
    LoaderWalk(std::string program, std::string workingFolder, uid_t owner)
        : program_(std::move(program)), workingFolder_(std::move(workingFolder)), owner_(owner) {}

    // The program (its real path) and the LD_LIBRARY_PATH entries; the first fault, or trusted.
    TrustVerdict run(const std::string& resolved, const std::vector<std::string>& libraryPath) {
        for (const std::string& e : libraryPath) folders_.push_back(againstFolder(e.empty() ? "." : e, workingFolder_));
        // The loader takes the program's $ORIGIN from the program's real path.
        const std::string programFolder = resolved.substr(0, std::max<std::size_t>(resolved.rfind('/'), 1));
        files_.push_back({resolved, programFolder, false});
        seenFiles_.insert(resolved);
        while (!folders_.empty() || !files_.empty()) {
            if (!files_.empty()) {
                const File file = files_.front();
                files_.pop_front();
                if (TrustVerdict v = examine(file); !v.trusted) return v;
                continue;
            }
            const std::string folder = folders_.front();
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
    };

    TrustVerdict refusal(std::string reason) const { return TrustVerdict{false, std::move(reason), {}}; }

    TrustVerdict examine(const File& file) {
        std::vector<std::string> entries, needed;
        std::string error;
        const ElfPathRead read = dynamicOf(file.path, file.origin, entries, needed, error);
        // A file that is no ELF library (a linker script) is never loaded and has none.
        if (read == ElfPathRead::NotElf && file.found) return TrustVerdict{true, {}, {}};
        if (read != ElfPathRead::Read) return refusal(error);
        for (const std::string& e : entries) folders_.push_back(againstFolder(e, workingFolder_));
        for (const std::string& name : needed) {
            if (name.find('/') == std::string::npos) {
                if (!names_.insert(name).second || isSharedLibraryName(name)) continue;
                // A name of no library's shape is looked for in every folder already searched.
                for (const std::string& folder : searched_)
                    if (TrustVerdict v = library(folder, name, true); !v.trusted) return v;
                continue;
            }
            std::string path = name;
            if (!withOrigin(path, file.origin))
                return refusal(loaderQuoted(file.path) + " is refused: it needs " + loaderQuoted(name) +
                               ", named by a word of the loader other than $ORIGIN");
            path = againstFolder(path, workingFolder_);
            if (!seenFiles_.insert(path).second) continue;
            if (seenFiles_.size() > LOADER_MAX_FILES) return tooMany();
            TrustVerdict v = checkOwnedBy(path, owner_);
            if (!v.trusted)
                return refusal(v.reason + " (the library " + loaderQuoted(name) + " that " + loaderQuoted(file.path) +
                               " needs by its path)");
            files_.push_back({path, path.substr(0, std::max<std::size_t>(path.rfind('/'), 1)), false});
        }
        return TrustVerdict{true, {}, {}};
    }

    TrustVerdict search(const std::string& folder) {
        if (!seenFolders_.insert(folder).second) return TrustVerdict{true, {}, {}};
        if (seenFolders_.size() > LOADER_MAX_FOLDERS)
            return refusal(loaderQuoted(program_) + " searches too many folders for its libraries");
        // Searched for names that are not there yet: no one else may be able to add them.
        const TrustVerdict v = checkSearchFolderOwnedBy(folder, owner_);
        if (!v.trusted) return refusal(v.reason + " (a folder of the search path of " + loaderQuoted(program_) + ")");
        if (v.resolved.empty()) return TrustVerdict{true, {}, {}};  // nothing there to load
        DIR* d = ::opendir(v.resolved.c_str());
        if (d == nullptr) return refusal(loaderQuoted(folder) + " cannot be read: " + std::strerror(errno));
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(d))
            if (isSharedLibraryName(entry->d_name) || names_.count(entry->d_name) != 0) names.push_back(entry->d_name);
        ::closedir(d);
        std::sort(names.begin(), names.end());
        searched_.push_back(folder);
        for (const std::string& name : names)
            if (TrustVerdict r = library(folder, name, false); !r.trusted) return r;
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
        files_.push_back({path, folder, true});
        return TrustVerdict{true, {}, {}};
    }

    TrustVerdict tooMany() const {
        return refusal(loaderQuoted(program_) + " may load too many files for its libraries");
    }

    const std::string program_;
    const std::string workingFolder_;
    const uid_t owner_;
    std::deque<std::string> folders_;
    std::deque<File> files_;
    std::set<std::string> seenFolders_, seenFiles_, names_;
    std::vector<std::string> searched_;
};

}  // namespace

bool readSearchPath(const std::string& file, const std::string& origin, std::vector<std::string>& entries,
                    std::string& error) {
    std::vector<std::string> needed;
    return dynamicOf(file, origin, entries, needed, error) == ElfPathRead::Read;
}

TrustVerdict checkLoaderFolders(const std::string& program, const std::vector<std::string>& libraryPath,
                                const std::string& workingFolder, uid_t owner) {
    const TrustVerdict verdict = checkOwnedBy(program, owner);
    if (!verdict.trusted) return verdict;
    return LoaderWalk(program, workingFolder, owner).run(verdict.resolved, libraryPath);
}

}  // namespace vntr::base
