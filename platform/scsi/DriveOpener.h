#pragma once
// Finds the back end for a drive named by the engine device's DeviceNode: a character or block
// device opens SG_IO (read-write, behind the write guard); a regular file is an emulated drive's
// description, whose image and state live in the state folder.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "EmulatedDrive.h"
#include "ScsiDrive.h"

namespace vntr::scsi {

// "host:channel:target:lun", each 0..255; empty when malformed.
struct ScsiAddress {
    uint8_t host = 0, channel = 0, target = 0, lun = 0;
};
std::optional<ScsiAddress> parseScsiAddress(const std::string& text);

// "drives" in the state folder (/var/lib/vantrel for root, see base/StateFolder.h); empty when
// there is none.
std::string defaultDriveStateFolder();

struct OpenedDrive {
    std::shared_ptr<Transport> transport;      // what ScsiDrive sends through
    std::shared_ptr<EmulatedDrive> emulated;   // set for an emulated drive
    std::string error;                         // why nothing was opened
    int errnoValue = 0;
};

// deviceNode relative: against moduleFolder. stateFolder empty: the default above.
OpenedDrive openDrive(const std::string& deviceNode, const std::string& moduleFolder, const std::string& stateFolder);

}  // namespace vntr::scsi
