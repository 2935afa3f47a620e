#pragma once
// A file-backed DVD-RAM drive behind the command level, for tests and the sample machine. Its
// image is a sparse file of 2048-byte blocks; tray and medium live in a state file beside it,
// re-read before every command (someone may insert a disc by writing it) and written whole after
// a load or an eject. Conditions injected by the description or by a test make commands fail.

#include <cstdint>
#include <functional>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "ScsiTransport.h"
#include "base/FolderFile.h"

namespace vntr::scsi {

enum class Tray { Closed, Open };
enum class Medium { None, Cd, DvdRam, BlankDvdRam };

struct DriveState {
    Tray tray = Tray::Closed;
    Medium medium = Medium::DvdRam;
    uint32_t blocks = 0;  // the disc's size in blocks; 0: the drive's capacity
};

struct BadRange {
    uint32_t first = 0;
    uint32_t count = 0;
    uint8_t senseKey = 0x03;
    uint8_t asc = 0x11;
    uint8_t ascq = 0x00;
};

struct EmulatorConditions {
    uint32_t notReadyCommands = 0;     // 2/04/01 for the next N commands
    bool unitAttention = false;        // 6/28/00 once, on the next command
    bool fuaRefused = false;           // READ(10) with FUA: 5/24/00
    bool writeProtected = false;       // WRITE(10): 7/27/00
    uint32_t busyCommands = 0;         // status BUSY for the next N commands
    uint32_t timeoutCommands = 0;      // the next N commands time out (taking their time-out)
    std::vector<BadRange> badRanges;   // reads and writes touching them fail with their sense
    // Every command of this opcode fails with the given sense (0: none), e.g. a READ(10) that
    // keeps answering 04/01.
    uint8_t failOpcode = 0;
    uint8_t failSenseKey = 0, failAsc = 0, failAscq = 0;
};

struct EmulatedDriveSetup {
    uint32_t capacityBlocks = 0;  // the drive's largest disc, in 2048-byte blocks
    DriveState firstState;        // written to the state file when there is none
    EmulatorConditions conditions;
};

// Reads a description file (XML, docs/dvdram-drive.md). Throws std::runtime_error naming the file
// and line of a malformed entry.
EmulatedDriveSetup loadDriveDescription(const std::string& path);

class EmulatedDrive final : public Transport {
public:
    static constexpr uint32_t kBlockLength = 2048;

    // The image and state files are made on first use; the image is sparse. Their folders are made
    // with base::makeClosedFolder; a file found there must be a plain file of this process's user
    // with one name. Throws std::runtime_error, naming the file or folder and why, when they cannot
    // be made or are refused; a refused drive has written nothing.
    EmulatedDrive(const EmulatedDriveSetup& setup, std::string imagePath, std::string statePath);
    ~EmulatedDrive() override;

    Outcome send(const Command& command) override;

    // Waits a command takes (time-outs); by default none. Tests and the module pass the clock.
    void setSleep(std::function<void(uint64_t ms)> sleep) { sleep_ = std::move(sleep); }
    EmulatorConditions& conditions() { return conditions_; }

    DriveState state();
    void setState(const DriveState& state);  // as a user changing the disc would
    std::vector<std::string> log();
    void clearLog();

    static std::string toText(Medium medium);

private:
    // What identifies one version of the state file: another process replaces the file whole (a new
    // inode) and a user may rewrite it in place (new times or size).
    struct FileStamp {
        bool exists = false;
        uint64_t device = 0, inode = 0;
        int64_t size = 0, mtimeNs = 0, ctimeNs = 0;
        uint32_t mode = 0;
        bool operator==(const FileStamp&) const = default;
    };
    DriveState readState();
    DriveState loadState(FileStamp& stamp, bool& trusted);
    void writeState(const DriveState& state);
    Outcome check(uint8_t key, uint8_t asc, uint8_t ascq);
    Outcome transfer(const Command& c, const DriveState& s, bool write);

    std::mutex mutex_;
    uint32_t capacity_;
    std::string imagePath_;
    std::string statePath_;
    // The folders of the image and the state file, held open: both files are reached by name
    // relative to them.
    vntr::base::Descriptor imageFolder_, stateFolder_;
    std::string imageName_, stateName_;
    int fd_ = -1;
    EmulatorConditions conditions_;
    std::function<void(uint64_t)> sleep_;
    std::vector<std::string> log_;
    // The state as last read, and the stamp of the file it came from; kept only while the file's
    // times lie clearly before the read, so a change within the file system's time granule is
    // never mistaken for the version already read.
    std::optional<std::pair<FileStamp, DriveState>> cached_;
};

}  // namespace vntr::scsi
