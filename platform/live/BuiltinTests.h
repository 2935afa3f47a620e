#pragma once
// The live machine's own tests: real and never destructive. Each reports through a host (the
// engine's script runner), checks its stop request between steps, and ends with a result code of
// vntr/test_results.def.
//
//   vntrcpu/CPURegisterTest, vntrcpu/CPUMathTest    integer, floating-point and SIMD known answers
//                                                   on each logical processor in turn
//   vntrmemory/MemoryPatternTest                    patterns over a buffer of its own
//   vntrdisk/DiskLinearReadTest                     O_DIRECT reads of the device in order
//   vntrdisk/DiskRandomSeekTest                     a fixed sample of O_DIRECT reads across the device
//   vntrnetwork/NetworkCableTest                    the link as the kernel sees it; sends nothing
//   vntroptical/OpticalReadyTest                    TEST UNIT READY, INQUIRY and the medium profile

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "MachineModel.h"
#include "ScriptValues.h"
#include "ScsiTransport.h"

namespace vntr::live {

class TestHost {
public:
    virtual ~TestHost() = default;
    // True once the run is to stop (abort or time limit); the test then returns at once.
    virtual bool stopRequested() = 0;
    virtual void percent(int32_t percent) = 0;
    virtual void progress(const std::string& text) = 0;
    virtual void event(int32_t type, const std::string& message) = 0;
    // An event with the error code the results and the event log show for it (ERR events).
    virtual void event(int32_t type, const std::string& message, const std::string& code) {
        (void)code;
        event(type, message);
    }
    // What a passing test covered when it tested only part of its device, in a few words ("2 of 8
    // processors tested"); sent last, after the test's own account. The engine marks it as the
    // coverage event (vntr/event_keys.h).
    virtual void covered(const std::string& text) { event(engine::EVENT_INFORMATIVE, text); }
};

// A device read block by block (the surface scan). read answers bytes read or -errno.
class BlockDevice {
public:
    virtual ~BlockDevice() = default;
    virtual uint64_t size() const = 0;
    virtual int64_t read(uint64_t offset, void* buffer, size_t length) = 0;
};

// What the tests read besides the device: the machine's root, the settings
// (Configuration/engine.properties, keys "live.*"), and seams for tests.
struct BuiltinEnvironment {
    std::filesystem::path root = "/";
    std::map<std::string, std::string> settings;
    // Called after each memory pattern is written, before it is checked.
    std::function<void(uint64_t* words, size_t count)> afterPatternWrite;
    // Opens a block device (default: the node with O_RDONLY | O_DIRECT); null with errno in error.
    std::function<std::unique_ptr<BlockDevice>(const std::string& node, int& error)> openBlock;
    // Opens an SG_IO transport (default: SgioTransport::open, or the tree's own node below a root
    // other than "/").
    std::function<std::unique_ptr<scsi::Transport>(const std::string& node, int& error)> openScsi;
    // Pause between readiness retries, in milliseconds.
    int64_t retryPauseMs = 500;
    // Whether this program runs as administrator (default: the effective user id is 0). A
    // refusal then comes from the system (a device cgroup, a container), not from missing rights.
    std::function<bool()> administrator;
};

// The error code that the ERR events of a built-in test carry (Configuration/ErrorCodes.csv).
std::string errorCodeOf(const std::string& builtin);

// The built-in test named "module/key"; INTERNALERROR for an unknown name.
int32_t runBuiltinTest(const std::string& builtin, const machine::DeviceDescription& device,
                       const BuiltinEnvironment& environment, TestHost& host);

// The default buffer of the memory test: the smaller of 256 MiB and an eighth of the available
// memory (MemAvailable under the root), at least 1 MiB.
uint64_t defaultMemoryBuffer(const std::filesystem::path& root);

// The quick disk test's sample: this many reads of this many bytes at most (16 MiB).
constexpr uint64_t RANDOM_READS = 256;
constexpr uint64_t RANDOM_READ_BYTES = 64 * 1024;

// The block device reader of the disk tests over a node or a file, O_DIRECT. Below a root other
// than "/" (a captured tree) the node is the tree's own, its links resolved inside the tree. The
// node is opened without waiting and examined through its descriptor: one that is neither a block
// device nor a regular file is not read (null, error ENOTBLK, and what it is in `kind`, "a pipe
// (FIFO)").
std::unique_ptr<BlockDevice> openDirect(const std::string& node, int& error, const std::filesystem::path& root = "/",
                                        std::string* kind = nullptr);

// Whether a device's property names a node of its machine ("/dev/sr0", "/dev/dri/renderD128"), as
// DeviceNode, DRMCardNode and DRMRenderNode do: what the module programs open or look for.
bool namesNode(const std::string& key);

// A node of the machine whose root is `root`, as a path of the machine the program runs on: on
// the machine itself ("/") the node as named; on a captured tree the tree's own entry, its links
// resolved inside the tree as every read of it is ("<tree>/dev/sr0", with no link left below the
// tree's folder). None, with errno in error, when the tree has no such entry (missing, a link that
// leads to nothing of the tree, a loop).
std::optional<std::filesystem::path> nodeIn(const std::filesystem::path& root, const std::string& node, int& error);

// The environment of the engine whose library sits in engineFolder: the root of its live source
// ("live:<folder>" or "/") and its settings. Raises as machine::configuredMachine does for a
// machine root refuses.
BuiltinEnvironment environmentFor(const std::filesystem::path& engineFolder);

// Settings "live.*" of Configuration/engine.properties in the engine's folder.
std::map<std::string, std::string> liveSettings(const std::filesystem::path& engineFolder);

}  // namespace vntr::live
