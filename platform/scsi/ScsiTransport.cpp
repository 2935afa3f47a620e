/*
 * Carries single commands to a device node through the SG_IO ioctl and turns the reply header and
 * any sense bytes into an Outcome. The factories open the node non-blocking and close-on-exec,
 * retrying when the open is interrupted (EINTR). Each transport owns its descriptor and closes it
 * on destruction.
 */
#include "ScsiTransport.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace vntr::scsi {

// The raw bytes are always kept. Bit 7 of byte 0 is masked off before the format is checked. Short
// or unrecognized sense data leaves the key, ASC and ASCQ at zero.
void decodeSense(const uint8_t* s, size_t n, Outcome& out) {
    out.sense.assign(s, s + n);
    if (n < 1) return;
    uint8_t code = s[0] & 0x7F;
    if ((code == 0x70 || code == 0x71) && n >= 3) {
        out.senseKey = s[2] & 0x0F;
        // In fixed format, ASC and ASCQ are read only when the sense data is long enough to
        // contain them.
        if (n >= 13) out.asc = s[12];
        if (n >= 14) out.ascq = s[13];
    } else if ((code == 0x72 || code == 0x73) && n >= 4) {
        out.senseKey = s[1] & 0x0F;
        out.asc = s[2];
        out.ascq = s[3];
    }
}

namespace {

int openNode(const std::string& node, int mode) {
    int fd;
    do {
        fd = ::open(node.c_str(), mode | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

std::unique_ptr<SgioTransport> SgioTransport::openReadWrite(const std::string& node, int& error) {
    int fd = openNode(node, O_RDWR);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    error = 0;
    return std::unique_ptr<SgioTransport>(new SgioTransport(fd));
}

std::unique_ptr<SgioTransport> SgioTransport::open(const std::string& node, int& error) {
    int fd;
    do {
        fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    error = 0;
    return std::unique_ptr<SgioTransport>(new SgioTransport(fd));
}

SgioTransport::~SgioTransport() { ::close(fd_); }

Outcome SgioTransport::send(const Command& c) {
    Outcome out;
    uint8_t sense[64] = {};
    sg_io_hdr_t h{};
    h.interface_id = 'S';
    h.cmdp = const_cast<uint8_t*>(c.cdb.data());
    h.cmd_len = static_cast<unsigned char>(c.cdb.size());
    h.dxfer_direction = c.direction == Direction::In ? SG_DXFER_FROM_DEV
                        : c.direction == Direction::Out ? SG_DXFER_TO_DEV
                                                        : SG_DXFER_NONE;
    h.dxferp = c.data;
    // The length is forced to 0 when no data moves, whatever Command::length holds.
    h.dxfer_len = c.direction == Direction::None ? 0 : c.length;
    h.sbp = sense;
    h.mx_sb_len = sizeof sense;
    h.timeout = c.timeoutMs;
    // When the ioctl itself fails, only errno is set; the status fields stay zero.
    if (::ioctl(fd_, SG_IO, &h) < 0) {
        out.error = errno;
        return out;
    }
    out.status = h.status;
    out.hostStatus = h.host_status;
    out.driverStatus = h.driver_status;
    out.residual = h.resid;
    // Only the sense bytes the kernel reports as written are decoded, up to the 64-byte buffer.
    if (h.sb_len_wr > 0) decodeSense(sense, h.sb_len_wr, out);
    return out;
}

}  // namespace vntr::scsi
