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
// Folders looked at for one program; a search path that keeps naming new ones is refused.
constexpr std::size_t LOADER_MAX_FOLDERS = 256;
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

// The dynamic section's search path text of an open ELF file of one class; "" when it has none.
template <class Ehdr, class Phdr, class Dyn>
bool elfSearchText(int fd, std::string& text, std::string& error) {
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
    text.clear();
    if (dynamic == nullptr) return true;  // a static program: the loader never looks for libraries
    if (dynamic->p_filesz > ELF_MAX_DYNAMIC) return error = "its dynamic section is too large", false;
    std::vector<Dyn> entries(dynamic->p_filesz / sizeof(Dyn));
    if (!entries.empty() && !elfRead(fd, entries.data(), entries.size() * sizeof(Dyn), dynamic->p_offset))
        return error = "its dynamic section cannot be read", false;
    uint64_t strtab = 0, strsz = 0, runpath = 0, rpath = 0;
    bool hasStrtab = false, hasRunpath = false, hasRpath = false;
    for (const Dyn& d : entries) {
        if (d.d_tag == DT_NULL) break;
        if (d.d_tag == DT_STRTAB) strtab = d.d_un.d_ptr, hasStrtab = true;
        if (d.d_tag == DT_STRSZ) strsz = d.d_un.d_val;
        if (d.d_tag == DT_RUNPATH) runpath = d.d_un.d_val, hasRunpath = true;
        if (d.d_tag == DT_RPATH) rpath = d.d_un.d_val, hasRpath = true;
    }
    // The loader takes RUNPATH when there is one and then ignores RPATH.
    if (!hasRunpath && !hasRpath) return true;
    const uint64_t index = hasRunpath ? runpath : rpath;
    if (!hasStrtab || index >= strsz) return error = "its search path lies outside its string table", false;
    // The string table is named by its address: found through the segment that loads it.
    uint64_t offset = 0;
    bool found = false;
    for (const ElfLoad& l : loads)
        if (strtab >= l.vaddr && strtab - l.vaddr < l.size) offset = l.offset + (strtab - l.vaddr), found = true;
    if (!found) return error = "its string table lies outside its segments", false;
    const std::size_t length = static_cast<std::size_t>(std::min<uint64_t>(strsz - index, ELF_MAX_TEXT));
    std::string raw(length, '\0');
    if (!elfRead(fd, raw.data(), raw.size(), offset + index)) return error = "its search path cannot be read", false;
    const std::size_t end = raw.find('\0');
    if (end == std::string::npos) return error = "its search path is not terminated", false;
    text = raw.substr(0, end);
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

ElfPathRead searchPathOf(const std::string& file, const std::string& origin, std::vector<std::string>& entries,
                         std::string& error) {
    entries.clear();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = loaderQuoted(file) + " cannot be read: " + std::strerror(errno);
        return ElfPathRead::Refused;
    }
    struct stat st {};
    unsigned char ident[EI_NIDENT] = {};
    std::string text, why;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && elfRead(fd, ident, sizeof ident, 0) &&
              std::memcmp(ident, ELFMAG, SELFMAG) == 0;
    const unsigned char ownData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
    if (!ok || ident[EI_DATA] != ownData) {
        why = NOT_ELF;
        ok = false;
    } else if (ident[EI_CLASS] == ELFCLASS64) {
        ok = elfSearchText<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn>(fd, text, why);
    } else if (ident[EI_CLASS] == ELFCLASS32) {
        ok = elfSearchText<Elf32_Ehdr, Elf32_Phdr, Elf32_Dyn>(fd, text, why);
    } else {
        why = NOT_ELF;
        ok = false;
    }
    ::close(fd);
    if (!ok) {
        error = loaderQuoted(file) + " is refused: " + why;
        return why == NOT_ELF ? ElfPathRead::NotElf : ElfPathRead::Refused;
    }
    if (text.empty()) return ElfPathRead::Read;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(':', start);
        if (end == std::string::npos) end = text.size();
        std::string entry = text.substr(start, end - start);
        start = end + 1;
        // One pass: a folder whose own name holds "$ORIGIN" is not expanded again.
        for (std::size_t at = 0; (at = entry.find('$', at)) != std::string::npos;) {
            std::size_t length = 0;
            for (const char* word : {"${ORIGIN}", "$ORIGIN"})
                if (entry.compare(at, std::strlen(word), word) == 0) length = std::strlen(word);
            if (length == 0) break;  // another word of the loader: refused below
            entry.replace(at, length, origin);
            at += origin.size();
        }
        if (entry.find('$') != std::string::npos) {
            error = loaderQuoted(file) + " is refused: its search path " + loaderQuoted(text) +
                    " names a folder by a word of the loader other than $ORIGIN";
            entries.clear();
            return ElfPathRead::Refused;
        }
        entries.push_back(entry.empty() ? std::string(".") : entry);
    }
    return ElfPathRead::Read;
}

}  // namespace

bool readSearchPath(const std::string& file, const std::string& origin, std::vector<std::string>& entries,
                    std::string& error) {
    return searchPathOf(file, origin, entries, error) == ElfPathRead::Read;
}

TrustVerdict checkLoaderFolders(const std::string& program, const std::vector<std::string>& libraryPath,
                                const std::string& workingFolder, uid_t owner) {
    // The loader takes the program's $ORIGIN from the program's real path.
    TrustVerdict verdict = checkOwnedBy(program, owner);
    if (!verdict.trusted) return verdict;
    const std::string resolved = verdict.resolved;
    const std::string programFolder = resolved.substr(0, std::max<std::size_t>(resolved.rfind('/'), 1));

    std::vector<std::string> entries;
    std::string error;
    if (!readSearchPath(resolved, programFolder, entries, error)) return TrustVerdict{false, error, {}};
    std::deque<std::string> pending;
    for (const std::string& e : libraryPath) pending.push_back(againstFolder(e.empty() ? "." : e, workingFolder));
    for (const std::string& e : entries) pending.push_back(againstFolder(e, workingFolder));

    std::set<std::string> seen;
    while (!pending.empty()) {
        const std::string folder = pending.front();
        pending.pop_front();
        if (!seen.insert(folder).second) continue;
        if (seen.size() > LOADER_MAX_FOLDERS)
            return TrustVerdict{false, loaderQuoted(program) + " searches too many folders for its libraries", {}};
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
            // Nothing to load from a folder that is not there, unless someone may make it: the
            // levels that do exist must be trusted.
            std::string parent = folder;
            while (::stat(parent.c_str(), &st) != 0 && parent.size() > 1)
                parent = parent.substr(0, std::max<std::size_t>(parent.rfind('/'), 1));
            verdict = checkOwnedBy(parent, owner);
            if (!verdict.trusted) return TrustVerdict{false, verdict.reason + " (a folder of the search path of " + loaderQuoted(program) + ")", {}};
            continue;
        }
        verdict = checkOwnedBy(folder, owner);
        if (!verdict.trusted) return TrustVerdict{false, verdict.reason + " (a folder of the search path of " + loaderQuoted(program) + ")", {}};
        DIR* d = ::opendir(verdict.resolved.c_str());
        if (d == nullptr) return TrustVerdict{false, loaderQuoted(folder) + " cannot be read: " + std::strerror(errno), {}};
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(d))
            if (isSharedLibraryName(entry->d_name)) names.push_back(entry->d_name);
        ::closedir(d);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::string library = folder + "/" + name;
            verdict = checkOwnedBy(library, owner);
            if (!verdict.trusted) return verdict;
            // A library's own search path counts where the loader finds the libraries it needs; a
            // file that is no ELF library (a linker script) is never loaded and has none.
            std::vector<std::string> more;
            const ElfPathRead read = searchPathOf(library, folder, more, error);
            if (read == ElfPathRead::Refused) return TrustVerdict{false, error, {}};
            for (const std::string& e : more) pending.push_back(againstFolder(e, workingFolder));
        }
    }
    return TrustVerdict{true, {}, resolved};
}

}  // namespace vntr::base
