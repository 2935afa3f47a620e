#!/usr/bin/env python3
"""Renders the installation's pictures from Debian's Adwaita icon theme (adwaita-icon-theme, freely
licensed) into an images folder, under the file names the program asks for, at the size of the
drawn picture each replaces. Run at build time: theme-images.py THEME_DIR SOURCE_IMAGES OUT_DIR.
A picture without a fitting icon keeps its drawn badge (it is not written here); the build copies
the badges first and these over them. Needs ImageMagick (Debian's imagemagick)."""
import glob
import os
import shutil
import subprocess
import sys

CONVERT = shutil.which("convert-im6.q16") or shutil.which("convert") or "convert"

# file stem -> icon names, the first the theme has wins. Stems not listed keep their badge.
ICONS = {
    # Device categories of the home page.
    "audio-category": ["audio-card"],
    "communications-category": ["network-transmit-receive", "network-wired"],
    "other-category": ["preferences-desktop-peripherals"],
    "storage-category": ["drive-harddisk"],
    "video-category": ["preferences-desktop-display", "video-display-symbolic"],
    # Devices.
    "bluetooth": ["bluetooth-symbolic"],
    "camera": ["camera-photo"],
    "floppy-drive": ["media-floppy-symbolic"],
    "harddrive": ["drive-harddisk"],
    "joystick": ["input-gaming"],
    "keyboard": ["preferences-desktop-keyboard", "input-keyboard-symbolic"],
    "memory": ["media-flash-symbolic"],
    "microphone": ["audio-input-microphone-symbolic", "microphone-sensitivity-high"],
    "modem": ["modem"],
    "monitor": ["preferences-desktop-display", "video-display-symbolic"],
    "mouse": ["input-mouse-symbolic"],
    "networkcard": ["network-wired"],
    "operating-system": ["applications-system"],
    "optical-drive": ["media-optical"],
    "pccard": ["media-flash-symbolic"],
    "power-supply": ["uninterruptible-power-supply", "ac-adapter"],
    "printer": ["printer"],
    "removable-storage": ["drive-removable-media", "media-removable"],
    "scanner": ["scanner-symbolic"],
    "soundcard": ["audio-card"],
    "speaker": ["audio-speakers"],
    "storage-controller": ["drive-multidisk-symbolic"],
    "tape-drive": ["media-tape"],
    "video-playback": ["multimedia-player"],
    "videocapture": ["camera-video"],
    # "system-category", "workstation-computer" and "running" keep their drawings: the theme's
    # computer reads as a bare square with a stand at these sizes, and its play sign fades into the
    # rows' shading.
    # States and actions.
    "pass-small": ["emblem-default"],
    "error-1-small": ["dialog-error"],
    "error-2-small": ["dialog-error"],
    "refresh-small": ["view-refresh"],
    "warning-2-small": ["dialog-warning"],
    "warning-3-small": ["dialog-warning"],
    "forward-small": ["go-next"],
    "help-small": ["help-browser"],
    "info": ["dialog-information"],
    "has": ["list-add"],
    "back": ["go-previous"],
    "save": ["document-save"],
    "log": ["accessories-text-editor"],
    "warning": ["dialog-warning"],
    "warning-3": ["dialog-warning"],
    "error-1": ["dialog-error"],
    "error-2": ["dialog-error"],
    "results": ["document-properties"],
}

SIZES = [16, 22, 24, 32, 48, 64, 96, 256, 512]


def identify_size(path):
    out = subprocess.run([CONVERT, path + "[0]", "-format", "%w %h", "info:"], check=True, capture_output=True, text=True)
    w, h = out.stdout.split()
    return int(w), int(h)


def find_icon(theme, name, size):
    """The theme's PNG of the icon at the size, else at the smallest size above it, else the largest."""
    suffix = ".symbolic.png" if name.endswith("-symbolic") else ".png"
    by_size = []
    for s in SIZES:
        found = sorted(glob.glob(os.path.join(theme, f"{s}x{s}", "*", name + suffix)))
        if found:
            by_size.append((s, found[0]))
    if not by_size:
        return None
    bigger = [f for s, f in by_size if s >= size]
    return bigger[0] if bigger else by_size[-1][1]


def render(source, target, width, height, symbolic):
    args = [CONVERT, source]
    if symbolic:
        # The symbolic icons are a grey glyph on nothing: drawn in the program's dark blue.
        args += ["-fill", "#1F4E79", "-colorize", "100"]
    args += ["-background", "white", "-alpha", "remove", "-alpha", "off",
             "-resize", f"{width}x{height}", "-gravity", "center", "-extent", f"{width}x{height}"]
    if target.endswith(".gif"):
        # A palette whose white is exact: the program keys it as transparent.
        args += ["+dither", "-colors", "255", "-fuzz", "2%", "-fill", "white", "-opaque", "white"]
    else:
        args += ["-quality", "95"]
    subprocess.run(args + [target], check=True)


def main():
    if len(sys.argv) != 4:
        print("usage: theme-images.py THEME_DIR SOURCE_IMAGES OUT_DIR", file=sys.stderr)
        return 2
    theme, source_images, out = sys.argv[1:]
    os.makedirs(out, exist_ok=True)
    if not os.path.isdir(theme):
        print(f"theme-images: no icon theme in {theme}; the drawn pictures stay", file=sys.stderr)
        return 0
    written = 0
    for picture in sorted(os.listdir(source_images)):
        stem, ext = os.path.splitext(picture)
        if ext not in (".jpg", ".gif") or stem not in ICONS:
            continue
        width, height = identify_size(os.path.join(source_images, picture))
        for name in ICONS[stem]:
            icon = find_icon(theme, name, max(width, height))
            if icon:
                render(icon, os.path.join(out, picture), width, height, name.endswith("-symbolic"))
                written += 1
                break
    print(f"theme-images: {written} pictures from {theme}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
