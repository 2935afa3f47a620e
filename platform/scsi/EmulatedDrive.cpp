/*
 * Emulates a DVD-RAM drive answering SCSI commands. loadDriveDescription turns an XML description
 * into a capacity, a first drive state and injected faults. The constructor holds the image and
 * state folders open, opens or creates the image at full size, and writes the first state only
 * when no state file exists. send handles one command at a time under the mutex: it logs the
 * command, applies the injected faults in a fixed order, reads tray and medium from the state
 * file, and reads or writes image blocks. Start or stop commands and setState change the state
 * file, and so what later commands see.
 */
#include "EmulatedDrive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>

#include "base/StateFolder.h"
#include <sstream>
#include <stdexcept>

#include "base/FolderFile.h"
#include "base/ReadFile.h"

namespace vntr::scsi {
namespace {

// The host status that send reports for a command swallowed by the timeout condition.
constexpr uint16_t kDidTimeOut = 0x03;

uint32_t readBe32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void writeBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Unknown text returns false and leaves m as it was, so loadState keeps its default of no medium
// for an unreadable value.
bool mediumFrom(const std::string& t, Medium& m) {
    if (t == "none") m = Medium::None;
    else if (t == "cd") m = Medium::Cd;
    else if (t == "dvdram") m = Medium::DvdRam;
    else if (t == "blank-dvdram") m = Medium::BlankDvdRam;
    else return false;
    return true;
}

// Upper-case hexadecimal zero-padded to width: hex(0x1F, 4) gives "001F".
std::string hex(uint32_t v, int width) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*X", width, v);
    return b;
}

// Builds one line of the command log. For example, READ(10) with bytes 2..5 giving LBA 16, bytes
// 7..8 giving 2 and bit 3 of byte 1 set logs "READ(10) FUA 16 2".
std::string describe(const Command& c) {
    const auto& d = c.cdb;
    if (d.empty()) return "EMPTY";
    auto lbaCount = [&] {
        return " " + std::to_string(readBe32(&d[2])) + " " + std::to_string((d[7] << 8) | d[8]);
    };
    switch (d[0]) {
        case 0x00: return "TEST UNIT READY";
        case 0x12: return "INQUIRY";
        case 0x1B:
            // Bit 1 of byte 4 selects load or eject, and bit 0 picks which of the two: 0x02 logs
            // EJECT, 0x03 LOAD and 0x01 START UNIT.
            if (d[4] & 0x02) return (d[4] & 0x01) ? "LOAD" : "EJECT";
            return (d[4] & 0x01) ? "START UNIT" : "STOP UNIT";
        case 0x25: return "READ CAPACITY";
        case 0x46: return "GET CONFIGURATION " + std::to_string(d[1] & 3) + " " + hex((d[2] << 8) | d[3], 4);
        case 0x28: return std::string("READ(10)") + ((d[1] & 0x08) ? " FUA" : "") + lbaCount();
        case 0x2A: return "WRITE(10)" + lbaCount();
        default: return "OPCODE " + hex(d[0], 2);
    }
}

}  // namespace

EmulatedDriveSetup loadDriveDescription(const std::string& path) {
    // Read once: the parser and the line numbers of its messages see the same bytes.
    // Never through a link, only a plain file of a reasonable size; it decides where root writes,
    // so run as root, only one that root alone can change.
    std::string text, reason;
    switch (vntr::base::readRootsFile(path, 1u << 20, text, reason)) {
        case vntr::base::RootsFileRead::Refused: throw std::runtime_error("The drive \"" + path + "\" is refused: " + reason);
        case vntr::base::RootsFileRead::Unreadable: throw std::runtime_error(path + ": cannot be read (" + reason + ")");
        case vntr::base::RootsFileRead::Read: break;
    }
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
    // Turns a parser byte offset into a 1-based line number by counting the newlines before it: an
    // offset inside the third line gives 3, and a negative offset gives 0.
    auto lineOf = [&](ptrdiff_t offset) {
        if (offset < 0) return 0;
        return 1 + static_cast<int>(std::count(text.begin(), text.begin() + std::min<size_t>(offset, text.size()), '\n'));
    };
    auto fail = [&](ptrdiff_t offset, const std::string& what) -> std::runtime_error {
        return std::runtime_error(path + ":" + std::to_string(lineOf(offset)) + ": " + what);
    };
    if (!parsed) throw fail(parsed.offset, parsed.description());
    pugi::xml_node root = doc.child("dvdramDrive");
    if (!root) throw fail(0, "no <dvdramDrive> element");

    // Base 0 lets stoull take decimal, 0x hexadecimal and leading-zero octal, so "16", "0x10" and
    // "020" all give 16. Leftover characters, a leading minus or a value above 32 bits are refused
    // with the element's line. A missing optional attribute gives fallback.
    auto number = [&](pugi::xml_node n, const char* name, bool required, uint32_t fallback) -> uint32_t {
        pugi::xml_attribute a = n.attribute(name);
        if (!a) {
            if (required) throw fail(n.offset_debug(), std::string("missing attribute ") + name);
            return fallback;
        }
        std::string v = a.value();
        size_t used = 0;
        unsigned long long parsedValue = 0;
        try {
            parsedValue = std::stoull(v, &used, 0);
        } catch (const std::exception&) {
            used = 0;
        }
        if (v.empty() || used != v.size() || v[0] == '-' || parsedValue > 0xFFFFFFFFull)
            throw fail(n.offset_debug(), std::string("bad number in ") + name + "=\"" + v + "\"");
        return static_cast<uint32_t>(parsedValue);
    };
    auto sense = [&](pugi::xml_node n, uint8_t& key, uint8_t& asc, uint8_t& ascq) {
        std::string v = n.attribute("sense").value();
        unsigned k, a, q;
        char tail;
        // The trailing %c makes sscanf return 4 when anything follows the third number. So
        // "3/11/0" is taken (key 3, asc 0x11, ascq 0), while "3/11/0 " with a trailing blank is
        // refused.
        if (std::sscanf(v.c_str(), "%x/%x/%x%c", &k, &a, &q, &tail) != 3 || k > 0x0F || a > 0xFF || q > 0xFF)
            throw fail(n.offset_debug(), "bad sense \"" + v + "\" (key/asc/ascq in hexadecimal)");
        key = static_cast<uint8_t>(k);
        asc = static_cast<uint8_t>(a);
        ascq = static_cast<uint8_t>(q);
    };

    EmulatedDriveSetup setup;
    setup.capacityBlocks = number(root, "blocks", true, 0);
    // Zero is refused because loadState uses capacity_ as the size of a disc that has no usable
    // block count.
    if (setup.capacityBlocks == 0) throw fail(root.offset_debug(), "blocks must be above 0");
    // Elements are taken in order. A repeated element overwrites the earlier one, except
    // badBlocks, which adds a range each time.
    for (pugi::xml_node n : root.children()) {
        if (n.type() != pugi::node_element) continue;
        std::string name = n.name();
        EmulatorConditions& c = setup.conditions;
        if (name == "tray") {
            std::string state = n.attribute("state").as_string("closed");
            if (state != "closed" && state != "open") throw fail(n.offset_debug(), "bad tray state \"" + state + "\"");
            setup.firstState.tray = state == "open" ? Tray::Open : Tray::Closed;
            std::string medium = n.attribute("medium").as_string("dvdram");
            if (!mediumFrom(medium, setup.firstState.medium))
                throw fail(n.offset_debug(), "bad medium \"" + medium + "\"");
            // blocks may be left out or be 0 here; loadState later reads 0 as the full capacity.
            setup.firstState.blocks = number(n, "blocks", false, 0);
            if (setup.firstState.blocks > setup.capacityBlocks)
                throw fail(n.offset_debug(), "disc larger than the drive");
        } else if (name == "notReady") {
            c.notReadyCommands = number(n, "commands", true, 0);
        } else if (name == "unitAttention") {
            c.unitAttention = true;
        } else if (name == "fuaRefused") {
            c.fuaRefused = true;
        } else if (name == "writeProtected") {
            c.writeProtected = true;
        } else if (name == "busy") {
            c.busyCommands = number(n, "commands", true, 0);
        } else if (name == "timeout") {
            c.timeoutCommands = number(n, "commands", true, 0);
        } else if (name == "badBlocks") {
            BadRange r;
            r.first = number(n, "first", true, 0);
            r.count = number(n, "count", true, 0);
            if (n.attribute("sense")) sense(n, r.senseKey, r.asc, r.ascq);
            c.badRanges.push_back(r);
        } else if (name == "failCommand") {
            uint32_t op = number(n, "opcode", true, 0);
            // send treats a failOpcode of 0 as none, so an opcode of 0 given here never fails.
            if (op > 0xFF) throw fail(n.offset_debug(), "bad opcode");
            c.failOpcode = static_cast<uint8_t>(op);
            sense(n, c.failSenseKey, c.failAsc, c.failAscq);
        } else {
            throw fail(n.offset_debug(), "unknown element <" + name + ">");
        }
    }
    return setup;
}

namespace {

// The folder of one of the drive's files, made when missing and refused when another user could
// change it (base/StateFolder.h), held open from now on; its file's name in it.
vntr::base::Descriptor heldFolder(const std::string& path, std::string& name) {
    const std::filesystem::path file(path);
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    name = file.filename().string();
    if (std::string why = vntr::base::makeClosedFolder(folder); !why.empty()) throw std::runtime_error(why);
    std::string reason;
    vntr::base::Descriptor fd = vntr::base::openFolder(folder, reason);
    if (!fd) throw std::runtime_error("The folder \"" + folder.string() + "\" cannot be used: " + reason);
    return fd;
}

// Why a file of the drive found in its folder cannot be used ("" when it can): only a plain file of
// this process's user with no other name is ever read or written.
std::string refusalOf(const struct stat& st) {
    // Expects a stat made without following links, so a link is seen as a link. The first check
    // that fails names the reason.
    if (S_ISLNK(st.st_mode)) return "it is a link";
    if (!S_ISREG(st.st_mode)) return "it is not a plain file";
    if (st.st_uid != ::geteuid()) return "it belongs to user " + std::to_string(st.st_uid);
    if (st.st_nlink != 1) return "it has other names (hard links)";
    return {};
}

// The image for reading and writing: an existing one as refusalOf allows, else made new (O_EXCL).
int openImage(int folder, const std::string& name, const std::string& shown) {
    // O_NOFOLLOW refuses a link put in place after the check. O_NONBLOCK and O_NOCTTY keep a fifo
    // or terminal put there from blocking the open or becoming the controlling terminal.
    constexpr int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    // Retries cover two races: the file vanishing between fstatat and openat (ENOENT), and another
    // file appearing before the exclusive create (EEXIST). After eight tries the image is refused.
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (std::string why = refusalOf(st); !why.empty())
                throw std::runtime_error("The drive image \"" + shown + "\" is refused: " + why);
            const int fd = ::openat(folder, name.c_str(), flags);
            if (fd < 0 && errno == ENOENT) continue;
            if (fd < 0) throw std::runtime_error(shown + ": " + std::strerror(errno));
            // What was opened must be what was examined.
            struct stat opened {};
            // The descriptor must name the same device and inode that was examined and still pass
            // refusalOf; otherwise it is closed and the open is refused.
            if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino ||
                !refusalOf(opened).empty()) {
                ::close(fd);
                throw std::runtime_error("The drive image \"" + shown + "\" changed while it was opened");
            }
            return fd;
        }
        if (errno != ENOENT) throw std::runtime_error(shown + ": " + std::strerror(errno));
        // O_EXCL makes the create fail instead of opening a file placed there in the meantime. A
        // new image is readable and writable by this user alone.
        const int fd = ::openat(folder, name.c_str(), flags | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST) throw std::runtime_error(shown + ": " + std::strerror(errno));
    }
    throw std::runtime_error("The drive image \"" + shown + "\" keeps changing");
}

}  // namespace

EmulatedDrive::EmulatedDrive(const EmulatedDriveSetup& setup, std::string imagePath, std::string statePath)
    : capacity_(setup.capacityBlocks),
      imagePath_(std::move(imagePath)),
      statePath_(std::move(statePath)),
      conditions_(setup.conditions) {
    // The drive is written as root, in folders a setting may name: each folder must be one that
    // nobody else can change, and is held open; its files are reached relative to it, never through
    // a link, and only when they are plain files of ours alone. The state file is looked at first,
    // so a refused drive writes nothing.
    imageFolder_ = heldFolder(imagePath_, imageName_);
    stateFolder_ = heldFolder(statePath_, stateName_);
    struct stat st {};
    bool stateExists = false;
    if (::fstatat(stateFolder_.get(), stateName_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (std::string why = refusalOf(st); !why.empty())
            throw std::runtime_error("The drive state file \"" + statePath_ + "\" is refused: " + why);
        stateExists = true;
    } else if (errno != ENOENT) {
        throw std::runtime_error(statePath_ + ": " + std::strerror(errno));
    }
    fd_ = openImage(imageFolder_.get(), imageName_, imagePath_);
    // The image is grown to the capacity in blocks but never shrunk, so a larger existing image
    // keeps its extra bytes. The part that ftruncate adds reads as zeros.
    off_t wanted = static_cast<off_t>(capacity_) * kBlockLength;
    if (::fstat(fd_, &st) != 0 || (st.st_size < wanted && ::ftruncate(fd_, wanted) != 0)) {
        const int e = errno;
        ::close(fd_);
        throw std::runtime_error(imagePath_ + ": " + std::strerror(e));
    }
    // An existing state file is kept, so tray, medium and blocks survive a reopening instead of
    // returning to the description's first state.
    if (!stateExists) writeState(setup.firstState);
}

EmulatedDrive::~EmulatedDrive() {
    if (fd_ >= 0) ::close(fd_);
}

std::string EmulatedDrive::toText(Medium m) {
    switch (m) {
        case Medium::None: return "none";
        case Medium::Cd: return "cd";
        case Medium::DvdRam: return "dvdram";
        case Medium::BlankDvdRam: return "blank-dvdram";
    }
    return "none";
}

namespace {

// A version of the file younger than this at its reading is read again next time: timestamps come
// from a coarse clock, and a write within the same tick would otherwise go unnoticed.
constexpr int64_t kSettledNs = 1'000'000'000;

int64_t nanoseconds(const struct timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

int64_t nowNs() {
    struct timespec t {};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return nanoseconds(t);
}

}  // namespace

DriveState EmulatedDrive::readState() {
    // One stat per command; the file is read again only when it is another file or was changed.
    FileStamp now;
    struct stat st {};
    if (::fstatat(stateFolder_.get(), stateName_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        now = {true, st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim), st.st_mode};
    // A hit needs device, inode, size, both timestamps and mode all unchanged. A file that is
    // still missing matches the default stamp cached for a missing file.
    if (cached_ && cached_->first == now) return cached_->second;
    FileStamp stamp;
    bool trusted = false;
    DriveState s = loadState(stamp, trusted);
    // Only a read judged trusted is cached. Otherwise the cache is dropped, so the next command
    // reads the file again.
    if (trusted)
        cached_.emplace(stamp, s);
    else
        cached_.reset();
    return s;
}

DriveState EmulatedDrive::loadState(FileStamp& stamp, bool& trusted) {
    // A state file that is missing or cannot be read is an empty closed drive.
    DriveState s;
    s.medium = Medium::None;
    const int64_t readAt = nowNs();
    // Others may have put something else there: a plain file only, never through a link, bounded.
    std::string text;
    int fd = ::openat(stateFolder_.get(), stateName_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && refusalOf(st).empty()) {
            char buffer[4096];
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            // A single read of at most 4096 bytes. A larger file is only partly parsed and is
            // never cached.
            if (n > 0) text.assign(buffer, static_cast<size_t>(n));
            stamp = {true, st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim), st.st_mode};
            // A read is trusted when the file is smaller than the buffer and its last change is
            // more than a second old. A file changed at 10.0 s and read at 10.5 s is used, but
            // read again on the next command.
            trusted = n >= 0 && st.st_size < static_cast<off_t>(sizeof buffer) &&
                      std::max(stamp.mtimeNs, stamp.ctimeNs) < readAt - kSettledNs;
        }
        ::close(fd);
    } else if (errno == ENOENT) {
        trusted = true;  // stays missing until the next stat finds a file
    }
    std::istringstream in(text);
    std::string line;
    // Each key=value line sets one field. Lines without '=' and unknown keys are skipped, and any
    // tray value other than open means closed.
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "tray") s.tray = value == "open" ? Tray::Open : Tray::Closed;
        else if (key == "medium") mediumFrom(value, s.medium);
        else if (key == "blocks") s.blocks = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    }
    // With a capacity of 1000, blocks=0 and blocks=5000 both become 1000, while 600 stays 600.
    // Text that strtoul cannot read gives 0 and so also becomes the full capacity.
    if (s.blocks == 0 || s.blocks > capacity_) s.blocks = capacity_;
    return s;
}

// The state is written whole through the held folder with mode 0600. The cache is left alone,
// since readState compares the file's stamp on the next command.
void EmulatedDrive::writeState(const DriveState& s) {
    std::ostringstream out;
    out << "tray=" << (s.tray == Tray::Open ? "open" : "closed") << "\n"
        << "medium=" << toText(s.medium) << "\n"
        << "blocks=" << s.blocks << "\n";
    std::string reason;
    if (!vntr::base::writeFolderFileWhole(stateFolder_.get(), stateName_, out.str(), 0600, reason))
        throw std::runtime_error("The drive state file \"" + statePath_ + "\" cannot be written: " + reason);
}

DriveState EmulatedDrive::state() {
    std::lock_guard lock(mutex_);
    return readState();
}

void EmulatedDrive::setState(const DriveState& s) {
    std::lock_guard lock(mutex_);
    writeState(s);
}

std::vector<std::string> EmulatedDrive::log() {
    std::lock_guard lock(mutex_);
    return log_;
}

void EmulatedDrive::clearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

// Builds an outcome with status 0x02 and 18 bytes of sense data: the key in byte 2, an additional
// length of 10 in byte 7, and asc and ascq in bytes 12 and 13.
Outcome EmulatedDrive::check(uint8_t key, uint8_t asc, uint8_t ascq) {
    Outcome o;
    o.status = 0x02;
    o.senseKey = key;
    o.asc = asc;
    o.ascq = ascq;
    o.sense = {0x70, 0, key, 0, 0, 0, 0, 10, 0, 0, 0, 0, asc, ascq, 0, 0, 0, 0};
    return o;
}

Outcome EmulatedDrive::transfer(const Command& c, const DriveState& s, bool write) {
    uint32_t lba = readBe32(&c.cdb[2]);
    uint32_t count = (uint32_t{c.cdb[7]} << 8) | c.cdb[8];
    // A blank disc counts as zero blocks, so only a transfer of no blocks at LBA 0 passes the
    // range test.
    uint32_t blocks = s.medium == Medium::BlankDvdRam ? 0 : s.blocks;
    // The sum is taken in 64 bits so a large LBA cannot wrap. With 1000 blocks, LBA 998 and a
    // count of 4 give 1002 and are refused.
    if (uint64_t{lba} + count > blocks) return check(0x05, 0x21, 0x00);
    // The data length must be exactly count blocks, and a buffer is required whenever any blocks
    // move.
    if (uint64_t{count} * kBlockLength != c.length || (count > 0 && c.data == nullptr))
        return check(0x05, 0x24, 0x00);
    // Ranges overlap as half-open intervals: a bad range of 10 blocks starting at 100 covers
    // 100..109, so LBA 105 for 10 blocks hits it and LBA 110 does not. The first matching range
    // decides the sense.
    for (const BadRange& r : conditions_.badRanges)
        if (lba < uint64_t{r.first} + r.count && r.first < uint64_t{lba} + count) return check(r.senseKey, r.asc, r.ascq);
    off_t at = static_cast<off_t>(lba) * kBlockLength;
    size_t done = 0;
    // A partial read or write continues from where it stopped. EINTR retries, and an error or an
    // end of file fails the whole command.
    while (done < c.length) {
        ssize_t n = write ? ::pwrite(fd_, c.data + done, c.length - done, at + static_cast<off_t>(done))
                          : ::pread(fd_, c.data + done, c.length - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return write ? check(0x03, 0x0C, 0x00) : check(0x03, 0x11, 0x00);
        done += static_cast<size_t>(n);
    }
    return Outcome{};
}

Outcome EmulatedDrive::send(const Command& c) {
    std::lock_guard lock(mutex_);
    // Every command is logged before any check, including one that then fails or times out.
    log_.push_back(describe(c));
    if (c.cdb.empty()) return check(0x05, 0x20, 0x00);
    uint8_t op = c.cdb[0];
    // Timeout and busy counts are spent by any command, INQUIRY included, and come before every
    // other condition. sleep_, when set, waits out the command's own timeout.
    if (conditions_.timeoutCommands > 0) {
        --conditions_.timeoutCommands;
        if (sleep_) sleep_(c.timeoutMs);
        Outcome o;
        o.hostStatus = kDidTimeOut;
        return o;
    }
    if (conditions_.busyCommands > 0) {
        --conditions_.busyCommands;
        Outcome o;
        o.status = 0x08;
        return o;
    }
    if (op == 0x12) {  // INQUIRY answers whatever the drive's state
        // The 36-byte reply holds the vendor at byte 8, the product at 16 and the revision at 32.
        // It is copied only up to the caller's length.
        uint8_t reply[36] = {0x05, 0x80, 0x05, 0x02, 31};
        std::memcpy(reply + 8, "VANTREL ", 8);
        std::memcpy(reply + 16, "EMULATED DVD-RAM", 16);
        std::memcpy(reply + 32, "1.00", 4);
        if (c.data) std::memcpy(c.data, reply, std::min<size_t>(c.length, sizeof reply));
        return Outcome{};
    }
    // The unit attention is reported once, to the first command other than INQUIRY that gets this
    // far.
    if (conditions_.unitAttention) {
        conditions_.unitAttention = false;
        return check(0x06, 0x28, 0x00);
    }
    DriveState s = readState();
    if (op == 0x1B) {
        uint8_t b4 = c.cdb[4];
        // Without bit 1 of byte 4 the command succeeds and changes nothing. With it, bit 0 set
        // closes the tray and bit 0 clear opens it, and the new state goes to the state file.
        if (b4 & 0x02) {
            s.tray = (b4 & 0x01) ? Tray::Closed : Tray::Open;
            writeState(s);
        }
        return Outcome{};
    }
    // Not-ready counts are checked after start and stop, so the tray can still be moved while they
    // last.
    if (conditions_.notReadyCommands > 0) {
        --conditions_.notReadyCommands;
        return check(0x02, 0x04, 0x01);
    }
    if (conditions_.failOpcode != 0 && op == conditions_.failOpcode)
        return check(conditions_.failSenseKey, conditions_.failAsc, conditions_.failAscq);
    bool present = s.tray == Tray::Closed && s.medium != Medium::None;
    if (op == 0x46) {  // GET CONFIGURATION: the header with the current profile
        uint8_t header[8] = {0, 0, 0, 4, 0, 0, 0, 0};
        // The profile is 0 with no disc present, 0x0008 for a CD and 0x0012 for either DVD-RAM
        // medium. It is stored big-endian in bytes 6 and 7.
        uint16_t profile = !present ? 0 : s.medium == Medium::Cd ? 0x0008 : 0x0012;
        header[6] = static_cast<uint8_t>(profile >> 8);
        header[7] = static_cast<uint8_t>(profile);
        if (c.data) std::memcpy(c.data, header, std::min<size_t>(c.length, sizeof header));
        return Outcome{};
    }
    // An open tray and a closed empty tray give different ascq values.
    if (!present) return check(0x02, 0x3A, s.tray == Tray::Open ? 0x02 : 0x01);
    switch (op) {
        case 0x00: return Outcome{};
        case 0x25: {
            if (c.length < 8 || !c.data) return check(0x05, 0x24, 0x00);
            // Reports the last LBA, not the count: 1000 blocks report 999, and a blank disc
            // reports 0.
            writeBe32(c.data, s.medium == Medium::BlankDvdRam ? 0 : s.blocks - 1);
            writeBe32(c.data + 4, kBlockLength);
            return Outcome{};
        }
        case 0x28:
            if ((c.cdb[1] & 0x08) && conditions_.fuaRefused) return check(0x05, 0x24, 0x00);
            return transfer(c, s, false);
        case 0x2A:
            // Only DVD-RAM media are written. A blank one passes this test, but because transfer
            // counts it as zero blocks, it accepts only an empty write.
            if (s.medium != Medium::DvdRam && s.medium != Medium::BlankDvdRam) return check(0x05, 0x30, 0x05);
            if (conditions_.writeProtected) return check(0x07, 0x27, 0x00);
            return transfer(c, s, true);
        default: return check(0x05, 0x20, 0x00);
    }
}

}  // namespace vntr::scsi
