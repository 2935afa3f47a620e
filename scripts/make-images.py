#!/usr/bin/env python3
"""Draws the installation's pictures (data/install/Images) with ImageMagick; run by hand when a
picture is added, the files are committed. Qt cannot write GIF, so the drawing needs ImageMagick
(Debian's imagemagick, development machines only)."""
import os
import subprocess
import sys

CONVERT = os.environ.get("CONVERT", "/usr/bin/convert-im6.q16")
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "install", "Images")

# name stem -> (shape, colour, glyph)
DEVICES = {
    "bluetooth": ("circle", "#1f5fa8", "BT"), "camera": ("rect", "#444444", "CAM"),
    "firewire": ("rect", "#7a4e9c", "FW"), "firmware": ("rect", "#5c6b2e", "FW"),
    "floppy-drive": ("rect", "#2d4f7c", "FD"), "harddrive": ("rect", "#6b6b6b", "HD"),
    "joystick": ("circle", "#a83232", "JS"), "keyboard": ("rect", "#3b3b3b", "KB"),
    "memory": ("rect", "#2e7d32", "RAM"), "microphone": ("circle", "#555555", "MIC"),
    "modem": ("rect", "#00796b", "MDM"), "monitor": ("rect", "#283593", "MON"),
    "mouse": ("circle", "#616161", "MS"), "networkcard": ("rect", "#00838f", "NET"),
    "operating-system": ("circle", "#37474f", "OS"), "optical-drive": ("circle", "#8e8e8e", "CD"),
    "pccard": ("rect", "#6d4c41", "PC"), "port": ("rect", "#5d4037", "IO"),
    "power-supply": ("rect", "#f9a825", "PSU"), "printer": ("rect", "#455a64", "PRN"),
    "processor": ("rect", "#1565c0", "CPU"), "removable-storage": ("rect", "#8d6e63", "RS"),
    "scanner": ("rect", "#546e7a", "SCN"), "soundcard": ("rect", "#6a1b9a", "SND"),
    "speaker": ("circle", "#4a148c", "SPK"), "storage-controller": ("rect", "#4e342e", "SC"),
    "systemboard": ("rect", "#1b5e20", "MB"), "tape-drive": ("rect", "#3e2723", "TD"),
    "usb": ("rect", "#0d47a1", "USB"), "video-playback": ("circle", "#b71c1c", "AV"),
    "videocapture": ("rect", "#880e4f", "VC"), "videocard": ("rect", "#283593", "VGA"),
    "widget": ("circle", "#9e9e9e", "?"), "workstation-computer": ("rect", "#263238", "PC"),
}
# Small status and action pictures: file -> (size, shape, colour, glyph)
SMALL = {
    "pass-small": (16, "circle", "#2e7d32", "\u2713"), "na-small": (16, "circle", "#9e9e9e", "-"),
    "na-2-small": (16, "circle", "#757575", "-"), "error-1-small": (16, "circle", "#c62828", "x"),
    "error-2-small": (16, "circle", "#c62828", "x"), "refresh-small": (16, "circle", "#1565c0", "\u21bb"),
    "warning-2-small": (16, "triangle", "#f9a825", "!"), "warning-3-small": (16, "triangle", "#f9a825", "!"),
    "forward-small": (16, "circle", "#1565c0", "\u2192"), "help-small": (16, "circle", "#1565c0", "?"),
    "info": (16, "circle", "#1f5fa8", "i"), "has": (16, "circle", "#2e7d32", "+"),
    "running": (16, "circle", "#1565c0", "\u25b6"), "back": (24, "circle", "#1f5fa8", "\u2190"),
    "save": (24, "rect", "#37474f", "S"), "log": (24, "rect", "#546e7a", "\u2261"),
    "warning": (24, "triangle", "#f9a825", "!"), "warning-3": (32, "triangle", "#f9a825", "!"),
    "error-1": (32, "circle", "#c62828", "x"), "error-2": (32, "circle", "#c62828", "x"),
    "results": (48, "rect", "#1f5fa8", "\u2713"), "sphere": (48, "circle", "#3a6ea5", ""),
}
CATEGORIES = {
    "audio-category": ("#6a1b9a", "AUD"), "communications-category": ("#00838f", "COM"),
    "other-category": ("#757575", "OTH"), "storage-category": ("#6b6b6b", "STO"),
    "system-category": ("#1b5e20", "SYS"), "video-category": ("#283593", "VID"),
}


def draw(path, size, shape, colour, glyph, extra=()):
    w, h = size if isinstance(size, tuple) else (size, size)
    m = max(1, min(w, h) // 12)
    if shape == "circle":
        figure = f"circle {w // 2},{h // 2} {w // 2},{m}"
    elif shape == "triangle":
        figure = f"polygon {w // 2},{m} {w - m - 1},{h - m - 1} {m},{h - m - 1}"
    else:
        figure = f"roundrectangle {m},{m} {w - m - 1},{h - m - 1} {max(2, w // 8)},{max(2, h // 8)}"
    args = [CONVERT, "-size", f"{w}x{h}", "xc:white", "-fill", colour, "-stroke", "none", "-draw", figure]
    if glyph:
        points = max(6, int(min(w, h) * (0.55 if len(glyph) == 1 else 0.3)))
        args += ["-font", "DejaVu-Sans-Bold", "-pointsize", str(points), "-fill", "white", "-gravity", "center",
                 "-annotate", "+0+0", glyph]
    args += list(extra)
    if path.endswith(".gif"):
        args += ["-colors", "32"]
    if path.endswith(".jpg"):
        args += ["-quality", "92"]
    args.append(path)
    subprocess.run(args, check=True)


def draw_computer(path, size=48):
    """The computer: a dark monitor with a lit screen on a short stand, all within the picture's
    upper part, so that it reads at its size and stays clear of what stands below it."""
    def p(*values):  # coordinates drawn for 48 pixels, scaled
        return ",".join(str(round(v * size / 48)) for v in values)
    args = [CONVERT, "-size", f"{size}x{size}", "xc:white", "-stroke", "none",
            "-fill", "#263238", "-draw", f"roundrectangle {p(4, 5, 43, 33)} {p(3, 3)}",
            "-fill", "#4fc3f7", "-draw", f"rectangle {p(8, 9, 39, 29)}",
            "-fill", "#b3e5fc", "-draw", f"polygon {p(8, 9)} {p(24, 9)} {p(8, 22)}",
            "-fill", "#263238", "-draw", f"rectangle {p(20, 33, 27, 38)}",
            "-draw", f"roundrectangle {p(13, 38, 34, 41)} {p(1, 1)}"]
    if path.endswith(".gif"):
        args += ["-colors", "32"]
    else:
        args += ["-quality", "92"]
    subprocess.run(args + [path], check=True)


def draw_running(path):
    """The running state: a white play sign on a strong blue disc with a dark rim, which keeps its
    edge on the rows' shading."""
    args = [CONVERT, "-size", "16x16", "xc:white",
            "-fill", "#1565c0", "-stroke", "#0b3d7a", "-strokewidth", "1", "-draw", "circle 7.5,7.5 7.5,0.5",
            "-fill", "white", "-stroke", "none", "-draw", "polygon 6,4 12,7.5 6,11",
            "-colors", "32", path]
    subprocess.run(args, check=True)


def main():
    os.makedirs(OUT, exist_ok=True)
    for stem, (shape, colour, glyph) in DEVICES.items():
        for ext in (".jpg", ".gif"):
            draw(os.path.join(OUT, stem + ext), 48, shape, colour, glyph)
    for stem, (size, shape, colour, glyph) in SMALL.items():
        exts = [".gif"] if stem in ("pass-small", "na-small", "error-2-small", "info", "has", "running",
                                     "forward-small", "help-small") else []
        if stem in ("pass-small", "na-small", "na-2-small", "error-1-small", "refresh-small", "warning-2-small",
                    "warning-3-small", "back", "save", "log", "warning", "warning-3", "error-1", "error-2",
                    "results", "sphere"):
            exts.append(".jpg")
        for ext in exts:
            draw(os.path.join(OUT, stem + ext), size, shape, colour, glyph)
    for stem, (colour, glyph) in CATEGORIES.items():
        draw(os.path.join(OUT, stem + ".jpg"), 64, "rect", colour, glyph)
    # The logo's height sets the page titles' height (50 + 10).
    draw(os.path.join(OUT, "vantrel-logo.jpg"), (200, 50), "rect", "#1f4e79", "Vantrel")
    draw(os.path.join(OUT, "Splash.bmp"), (300, 180), "rect", "#1f4e79", "Vantrel", ["-colors", "64", "-type", "Palette"])
    for ext in (".jpg", ".gif"):
        draw_computer(os.path.join(OUT, "workstation-computer" + ext))
    draw_computer(os.path.join(OUT, "system-category.jpg"), 64)
    draw_running(os.path.join(OUT, "running.gif"))
    icon = os.path.join(OUT, "vantrel-icon.png")
    draw(icon, 32, "circle", "#1f4e79", "V")
    subprocess.run([CONVERT, icon, "-define", "icon:auto-resize=32,16", os.path.join(OUT, "vantrel-icon.ico")],
                   check=True)
    os.remove(icon)


if __name__ == "__main__":
    sys.exit(main())
