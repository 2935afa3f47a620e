#!/usr/bin/env python3
"""Copies exactly the files the live machine source reads, with the links between them, into a
folder: capture-live-tree.py <folder> [root]. Serial numbers, MAC addresses, UUIDs and the host
name are scrubbed. Unreadable files are left out (run as root to capture everything)."""
import glob
import os
import re
import shutil
import sys

dest = os.path.abspath(sys.argv[1])
root = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else "/"

SCRUB = {
    "serial": "SCRUBBED-SERIAL",
    "product_serial": "SCRUBBED-SERIAL", "board_serial": "SCRUBBED-SERIAL", "chassis_serial": "SCRUBBED-SERIAL",
    "product_uuid": "00000000-0000-0000-0000-000000000000",
    "hostname": "captured-host",
}


def real(p):
    return os.path.join(root, p.lstrip("/"))


def out(p):
    return os.path.join(dest, p.lstrip("/"))


def scrub_edid(data):
    """Zeroes the numeric serial number, blanks the serial number descriptor and mends the checksum."""
    b = bytearray(data.encode("latin-1"))
    if len(b) < 128:
        return data
    b[12:16] = b"\0\0\0\0"
    for base in range(54, 126, 18):
        if b[base] == 0 and b[base + 1] == 0 and b[base + 3] == 0xFF:
            b[base + 5:base + 18] = b"SCRUBBED\n    "
    b[127] = (256 - sum(b[:127]) % 256) % 256
    return b.decode("latin-1")


def scrub(path, data):
    name = os.path.basename(path)
    if name == "edid":
        return scrub_edid(data)
    if name == "serial_number":
        return "SCRUBBED-SERIAL\n"
    if name in SCRUB:
        return SCRUB[name] + "\n"
    if name == "address" and "/net/" in path:
        return re.sub(r"[0-9a-fA-F]{2}(:[0-9a-fA-F]{2}){5}", lambda m: "02:00:00:00:00:%02x" % (sum(m.group(0).encode()) % 256), data)
    return data


def copy_links(p):
    """Recreates the links on the way to p (relative ones as they are) and returns the real path."""
    parts = [x for x in p.split("/") if x]
    walked = ""
    for i, part in enumerate(parts):
        walked += "/" + part
        r = real(walked)
        if os.path.islink(r):
            target = os.readlink(r)
            o = out(walked)
            os.makedirs(os.path.dirname(o), exist_ok=True)
            if not os.path.lexists(o):
                if target.startswith("/"):  # keep the tree closed: absolute links become relative
                    target = os.path.relpath(target, os.path.dirname(walked))
                os.symlink(target, o)
            resolved = os.path.normpath(os.path.join(os.path.dirname(walked), os.readlink(r)))
            return copy_links(resolved + "/" + "/".join(parts[i + 1:]) if i + 1 < len(parts) else resolved)
    return walked


def copy_file(p):
    r = real(p)
    if not os.path.lexists(r):
        return
    final = copy_links(p)
    rf = real(final)
    if os.path.isdir(rf) or not os.path.isfile(rf):
        return
    try:
        with open(rf, "rb") as f:
            chunks = []  # small reads: sysctl files refuse large ones
            while sum(len(c) for c in chunks) < 4 * 1024 * 1024:
                c = f.read(65536)
                if not c:
                    break
                chunks.append(c)
            data = b"".join(chunks).decode("latin-1")
    except OSError:
        return
    o = out(final)
    os.makedirs(os.path.dirname(o), exist_ok=True)
    with open(o, "w", encoding="latin-1") as f:
        f.write(scrub(final, data))


def copy_link(p):
    if os.path.islink(real(p)):
        copy_links(p)


files = ["/proc/cpuinfo", "/proc/meminfo", "/proc/sys/kernel/osrelease", "/proc/sys/kernel/hostname",
         "/proc/sys/dev/cdrom/info", "/etc/os-release", "/sys/firmware/dmi/tables/DMI"]
for f in ["sys_vendor", "product_name", "product_version", "product_serial", "product_uuid", "board_vendor",
          "board_name", "board_version", "board_serial", "bios_vendor", "bios_version", "bios_date",
          "chassis_vendor", "chassis_type", "chassis_serial", "chassis_asset_tag"]:
    files.append("/sys/class/dmi/id/" + f)
for c in glob.glob(real("/sys/devices/system/cpu/cpu[0-9]*")):
    files.append("/sys/devices/system/cpu/%s/cpufreq/cpuinfo_max_freq" % os.path.basename(c))
files.append("/sys/devices/system/memory/block_size_bytes")
for m in glob.glob(real("/sys/devices/system/memory/memory[0-9]*")):
    files.append("/sys/devices/system/memory/%s/online" % os.path.basename(m))
for d in glob.glob(real("/sys/bus/pci/devices/*")):
    p = "/sys/bus/pci/devices/" + os.path.basename(d)
    for f in ["class", "vendor", "device", "current_link_speed", "current_link_width"]:
        files.append(p + "/" + f)
    copy_link(p + "/driver")
for d in glob.glob(real("/sys/class/drm/*")):
    p = "/sys/class/drm/" + os.path.basename(d)
    copy_link(p + "/device")
    files += [p + "/status", p + "/device/mem_info_vram_total"]
for d in glob.glob(real("/sys/block/*")):
    name = os.path.basename(d)
    p = "/sys/block/" + name
    copy_link(p + "/device")
    files += [p + "/" + f for f in ["removable", "size", "serial", "queue/logical_block_size"]]
    files += [p + "/device/" + f for f in ["vendor", "model", "rev", "firmware_rev", "serial"]]
    for part in glob.glob(d + "/" + name + "*"):
        files += [p + "/" + os.path.basename(part) + "/partition", p + "/" + os.path.basename(part) + "/size"]
for d in glob.glob(real("/sys/class/net/*")):
    p = "/sys/class/net/" + os.path.basename(d)
    copy_link(p + "/device")
    copy_link(p + "/device/driver")
    files += [p + "/" + f for f in ["type", "address", "carrier", "speed", "duplex", "operstate", "flags"]]
for d in glob.glob(real("/sys/class/drm/*-*")):
    files.append("/sys/class/drm/%s/edid" % os.path.basename(d))
for d in glob.glob(real("/sys/class/tty/ttyS*")):
    p = "/sys/class/tty/" + os.path.basename(d)
    copy_link(p + "/device")
    files += [p + "/" + f for f in ["type", "port", "irq"]]
for d in glob.glob(real("/sys/class/power_supply/*")):
    p = "/sys/class/power_supply/" + os.path.basename(d)
    files += [p + "/" + f for f in ["type", "scope", "status", "present", "capacity", "technology", "online",
                                    "manufacturer", "model_name", "serial_number"]]
for d in glob.glob(real("/sys/class/hwmon/*")):
    p = "/sys/class/hwmon/" + os.path.basename(d)
    copy_link(p + "/device")
    files.append(p + "/name")
    for f in glob.glob(d + "/temp*_input") + glob.glob(d + "/in*_input"):
        sensor = os.path.basename(f)[:-len("_input")]
        files += [p + "/" + sensor + "_input", p + "/" + sensor + "_label"]
# Input devices, and the USB devices that input, block and network devices hang on.
files.append("/proc/bus/input/devices")
usb = set()
try:
    with open(real("/proc/bus/input/devices"), encoding="latin-1") as f:
        for line in f:
            if line.startswith("S: Sysfs="):
                usb.add("/sys" + line[len("S: Sysfs="):].strip())
except OSError:
    pass
for d in glob.glob(real("/sys/block/*")) + glob.glob(real("/sys/class/net/*")):
    usb.add(os.path.relpath(d, root) if root != "/" else d)
for p in usb:
    path = os.path.realpath(real(p if p.startswith("/") else "/" + p))
    rel = "/" + os.path.relpath(path, root)
    parts = rel.split("/")
    ports = [i for i, x in enumerate(parts) if re.match(r"^\d+-[\d.]+$", x)]
    if ports:
        folder = "/".join(parts[:ports[-1] + 1])
        files += [folder + "/" + f for f in ["idVendor", "idProduct", "manufacturer", "product", "serial"]]
for f in files:
    copy_file(f)
# The mount table of the capturing process, as a plain file.
if os.path.exists(real("/proc/self/mounts")):
    os.makedirs(out("/proc/self"), exist_ok=True)
    shutil.copyfile(real("/proc/self/mounts"), out("/proc/self/mounts"))
print("captured into", dest)
