#!/usr/bin/env python3
"""Desktop start-up on the sample machine under Xvfb: from exec to (a) the main window shown,
(b) the first enumeration ended and (c) its progress window closed, read from the program log's
time stamps; medians of N runs. The anchor, alternating in the same run: a bare Qt program showing
an empty 980 x 700 QMainWindow on the same X server. Run as root after scripts/build.sh release,
under the shared lock: flock /tmp/vntr-program.lock bench/desktop_startup_bench.py [N]"""
import datetime, os, shutil, signal, statistics, subprocess, sys, tempfile, time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
install = os.path.join(root, "build", "install")
anchor = os.path.join(root, "build", "bench", "empty_window_anchor")
runs = int(sys.argv[1]) if len(sys.argv) > 1 else 10
marks = {"a": "The main window is shown.", "b": "The hardware enumeration has ended.",
         "c": "The enumeration's progress window has closed."}


def start_x():
    r, w = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                              pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        number += os.read(r, 1)
    os.close(r)
    return server, ":" + number.decode().strip()


def stamp(line):
    # "2026-12-14 15:40:01,234 INFO ..." in local time
    t = datetime.datetime.strptime(line[:23], "%Y-%m-%d %H:%M:%S,%f")
    return t.timestamp() * 1000.0


def one_program_run(env):
    work = tempfile.mkdtemp(prefix="vntr-bench-")
    start = time.time() * 1000.0
    proc = subprocess.Popen([os.path.join(install, "vntr5qelw32"), "-Dvntrinc.registry.store=" +
                             os.path.join(install, "registry.xml"), "-Dvntrinc.log.output=" + work], cwd=work, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    found = {}
    deadline = time.time() + 60
    log = os.path.join(work, "vantrel.log")
    while len(found) < 3 and time.time() < deadline:
        time.sleep(0.05)
        if not os.path.exists(log):
            continue
        with open(log, errors="replace") as f:
            for line in f:
                for key, text in marks.items():
                    if key not in found and text in line:
                        found[key] = stamp(line) - start
    os.killpg(proc.pid, signal.SIGKILL)
    proc.wait()
    shutil.rmtree(work, ignore_errors=True)
    if len(found) < 3:
        raise SystemExit("the program did not reach all marks: %s" % sorted(found))
    return found


def one_anchor_run(env):
    start = time.time() * 1000.0
    out = subprocess.run([anchor], env=env, capture_output=True, text=True, check=True).stdout
    return float(out.strip()) - start


def main():
    server, display = start_x()
    try:
        env = dict(os.environ, DISPLAY=display, VNTR_ENGINE_DELAYS="skip",
                   VNTR_MACHINE=os.path.join(install, "Machines", "sample-machine.xml"))
        env.pop("QT_QPA_PLATFORM", None)
        program, anchors = {"a": [], "b": [], "c": []}, []
        for _ in range(runs):
            anchors.append(one_anchor_run(env))
            for key, value in one_program_run(env).items():
                program[key].append(value)
        print("runs: %d (median ms from exec)" % runs)
        print("anchor, empty 980 x 700 window shown: %8.1f" % statistics.median(anchors))
        print("(a) main window shown:                %8.1f" % statistics.median(program["a"]))
        print("(b) enumeration ended:                %8.1f" % statistics.median(program["b"]))
        print("(c) progress window closed:           %8.1f  (holds the 1000 ms minimum display)"
              % statistics.median(program["c"]))
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
