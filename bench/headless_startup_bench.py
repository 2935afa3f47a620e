#!/usr/bin/env python3
"""Start-up of the headless paths as whole processes, paired in one run: each round starts, in turn,
/bin/true (the cost of a process), `vntr5qelw32 -s` with a refused command line (start to exit),
`vntr5qelw32 -r` on a registry store whose counter is at its maximum (start to the first opening of
the store, and start to exit: a silent profiling of this machine) and `lshw -xml` (start to exit);
medians of N rounds in milliseconds, and the number of libraries the program maps before main.
Goals: a refused command line within 10 ms, -r up to its first registry read within 15 ms.

Run as root after scripts/build.sh release vntr5qelw32, under the shared lock:
    flock /tmp/vntr-program.lock bench/headless_startup_bench.py [N]
lshw (Debian's package of that name) is left out of the rounds when it is not installed.
VNTR_INSTALL_TREE names another installation tree to measure (an earlier build's, for a before and
after)."""
import ctypes, fcntl, os, select, shutil, statistics, subprocess, sys, tempfile, time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
install = os.environ.get("VNTR_INSTALL_TREE", os.path.join(root, "build", "install"))
program = os.path.join(install, "vntr5qelw32")
runs = int(sys.argv[1]) if len(sys.argv) > 1 else 30

IN_OPEN = 0x20
libc = ctypes.CDLL("libc.so.6", use_errno=True)

STORE = """<?xml version="1.0" encoding="UTF-8"?>
<registry version="1">
  <key path="HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\Snapshot">
    <string name="ProfilePath" value="%s" />
    <integer name="MaxRun" value="3" />
    <integer name="RunCount" value="3" />
  </key>
  <key path="HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Vantrel\\Setup">
    <integer name="OOBEComplete" value="1" />
  </key>
</registry>
"""


def ms(seconds):
    return seconds * 1000.0


def whole(argv, expect, **kw):
    """Start to exit, and the processor time the process used (less swayed by a busy machine)."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
    _, status, usage = os.wait4(proc.pid, 0)
    took = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    code = proc.returncode if proc.returncode >= 0 else 128 - proc.returncode
    if expect is not None and code != expect:
        raise SystemExit("%s ended with %d, not %d" % (argv, code, expect))
    return ms(took), ms(usage.ru_utime + usage.ru_stime)


def await_free_lock():
    """Every copy of the program run as root shares one lock: wait while a test's copy holds it."""
    for _ in range(1200):
        try:
            fd = os.open("/run/vantrel/VNTR_QEL.lock", os.O_RDONLY | os.O_CLOEXEC)
        except FileNotFoundError:
            return
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return
        except BlockingIOError:
            time.sleep(0.1)
        finally:
            os.close(fd)


def snapshot_run(argv, state, store):
    """Start to the first opening of the store (inotify), and start to exit; again when another
    copy held the lock."""
    for _ in range(20):
        await_free_lock()
        got = snapshot_once(argv, state, store)
        if got is not None:
            return got
    raise SystemExit("vntr5qelw32 -r found another copy running every time")


def snapshot_once(argv, state, store):
    with open(store, "w") as f:
        f.write(STORE % os.path.join(state, "profiles"))
    shutil.rmtree(os.path.join(state, "profiles"), ignore_errors=True)
    fd = libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
    if fd < 0 or libc.inotify_add_watch(fd, store.encode(), IN_OPEN) < 0:
        raise SystemExit("inotify: %s" % os.strerror(ctypes.get_errno()))
    try:
        start = time.perf_counter()
        proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=state)
        first = None
        while first is None:
            ready, _, _ = select.select([fd], [], [], 60)
            if not ready:
                raise SystemExit("the snapshot never read its registry store")
            os.read(fd, 4096)
            first = time.perf_counter()
        code = proc.wait()
        end = time.perf_counter()
    finally:
        os.close(fd)
    if code == 256 - 2:
        return None
    if code != 0:
        raise SystemExit("vntr5qelw32 -r ended with %d" % code)
    return ms(first - start), ms(end - start)


def needed_libraries(path):
    """The shared libraries the loader maps before main (ldd)."""
    out = subprocess.run(["ldd", path], capture_output=True, text=True).stdout
    return len([l for l in out.splitlines() if "=>" in l or l.strip().startswith("/")])


def main():
    if os.geteuid() != 0:
        raise SystemExit("run as root: the headless modes need administrator rights")
    lshw = shutil.which("lshw")
    state = tempfile.mkdtemp(prefix="vntr-startup-bench-")
    try:
        store = os.path.join(state, "registry.xml")
        # Logging as installed, into the bench's own folder.
        common = [program, "-Dvntrinc.log.output=" + state, "-Dvntrinc.registry.store=" + store]
        env = dict(os.environ)
        # The live machine, as lshw reads it; no display either way.
        for name in ("VNTR_MACHINE", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        figures = {k: [] for k in ("true", "true.cpu", "refused", "refused.cpu", "first", "silent", "lshw", "lshw.cpu")}
        for _ in range(runs):
            for key, value in zip(("true", "true.cpu"), whole(["/bin/true"], 0)):
                figures[key].append(value)
            for key, value in zip(("refused", "refused.cpu"), whole(common + ["-s"], 256 - 5, cwd=state, env=env)):
                figures[key].append(value)
            first, silent = snapshot_run(common + ["-r"], state, store)
            figures["first"].append(first)
            figures["silent"].append(silent)
            if lshw is not None:
                for key, value in zip(("lshw", "lshw.cpu"), whole([lshw, "-xml"], 0, env=env)):
                    figures[key].append(value)
        med = {k: statistics.median(v) for k, v in figures.items() if v}
        print("rounds: %d (medians in ms from the start of the process; processor time where given)" % runs)
        print("/bin/true:                                   %8.1f   cpu %6.1f" % (med["true"], med["true.cpu"]))
        print("vntr5qelw32 -s, refused command line:        %8.1f   cpu %6.1f   (goal <= 10)" %
              (med["refused"], med["refused.cpu"]))
        print("vntr5qelw32 -r, up to its first store read:  %8.1f                (goal <= 15)" % med["first"])
        print("vntr5qelw32 -r, silent profiling, whole run: %8.1f" % med["silent"])
        if lshw is not None:
            print("lshw -xml:                                   %8.1f   cpu %6.1f" % (med["lshw"], med["lshw.cpu"]))
            print("silent profiling / lshw -xml:                %8.2f" % (med["silent"] / med["lshw"]))
        else:
            print("lshw -xml:                                   not installed, left out")
        print("libraries the program needs at start (ldd):  %8d" % needed_libraries(program))
    finally:
        shutil.rmtree(state, ignore_errors=True)


if __name__ == "__main__":
    main()
