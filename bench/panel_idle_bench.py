#!/usr/bin/env python3
"""The CPU an idle status window costs, beside a bare GTK window.

Both run on a virtual display of their own (Xvfb and openbox) for the same
time, and each one's user and system clock ticks are read from
/proc/PID/stat at the start and the end of that time:

- the bare window: build/gtk_bare_window, a GTK window of the panel's size
  with a 500 ms timer that does nothing;
- the panel: the real launcher over the demo organism in build/demo-root,
  measured once the organism answers and the panel has settled, its poll
  going on as always, with its notification icon: a private session bus
  (dbus-daemon) with a stand-in tray (build/gtk_tray_stand_in) that the
  icon registers with. Only the launcher's own ticks count, not the
  engine's.

Nothing must listen on 9100-9199 meanwhile: the launcher would attach to
that organism instead of starting its own.

    cmake --build BUILD_DIR --target gtk_bare_window gtk_tray_stand_in ZOREL demo_root
    python3 bench/panel_idle_bench.py BUILD_DIR [SECONDS] [--shot FILE.png]
"""
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

SETTLE = 3.0


def ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are the 14th and 15th fields, the 12th and 13th after
    # the command name.
    return int(fields[11]) + int(fields[12])


def start_display():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], pass_fds=[write_end],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            sys.exit("Xvfb did not start")
        number += chunk
    os.close(read_end)
    display = ":" + number.decode().strip()
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=dict(os.environ, DISPLAY=display),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    return xvfb, wm, display


def answers(port):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/estado", timeout=0.5) as r:
            return "vivo" in json.loads(r.read().decode())
    except Exception:
        return False


def measure(pid, seconds):
    before = ticks(pid)
    time.sleep(seconds)
    return ticks(pid) - before


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def start_bus():
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    address = bus.stdout.readline().decode().strip()
    if not address:
        sys.exit("dbus-daemon did not start")
    return bus, address


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--shot")]
    shot = None
    if "--shot" in sys.argv:
        shot = sys.argv[sys.argv.index("--shot") + 1]
        args.remove(shot)
    build = args[0] if args else "build"
    seconds = float(args[1]) if len(args) > 1 else 30.0
    hz = os.sysconf("SC_CLK_TCK")

    busy = [p for p in range(9100, 9200) if p not in (9101, 9120) and answers(p)]
    if busy:
        sys.exit(f"an organism already answers on {busy}: the launcher would attach to it")

    xvfb, wm, display = start_display()
    bus, address = start_bus()
    tray = subprocess.Popen([os.path.join(build, "gtk_tray_stand_in")],
                            env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address),
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        env = dict(os.environ, DISPLAY=display)
        bare = subprocess.Popen([os.path.join(build, "gtk_bare_window")], env=env)
        time.sleep(SETTLE)
        bare_ticks = measure(bare.pid, seconds)
        stop(bare)

        with tempfile.TemporaryDirectory() as tmp:
            root = os.path.join(tmp, "root")
            shutil.copytree(os.path.join(build, "demo-root"), root, symlinks=True)
            env = {k: v for k, v in os.environ.items()
                   if not k.upper().startswith(("QOR_", "ZOREL_", "WAYLAND"))}
            env.update(DISPLAY=display, DBUS_SESSION_BUS_ADDRESS=address, USERPROFILE=os.path.join(tmp, "profile"),
                       LOCALAPPDATA=os.path.join(tmp, "local"), BROWSER="/bin/true",
                       ZOREL_NOMBRE="Medido")
            launcher = subprocess.Popen([os.path.join(root, "ZOREL")], env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
            try:
                deadline = time.monotonic() + 60
                while not answers(9100):
                    if time.monotonic() > deadline or launcher.poll() is not None:
                        sys.exit("the organism never answered on 9100")
                    time.sleep(0.2)
                # The icon is there before anything is measured.
                ready, _, _ = select.select([tray.stdout], [], [], 20)
                line = tray.stdout.readline().decode().strip() if ready else ""
                if not line.startswith("registered "):
                    sys.exit("the notification icon never registered")
                # The first accepting poll readies the open button.
                time.sleep(SETTLE)
                panel_ticks = measure(launcher.pid, seconds)
                if shot:
                    subprocess.run(["import", "-window", "root", shot], env=env, check=False)
            finally:
                stop(launcher)
    finally:
        stop(tray)
        stop(bus)
        stop(wm)
        stop(xvfb)

    print(f"idle for {seconds:.0f} s, clock ticks of {hz} per second (user + system):")
    print(f"  bare GTK window, 500 ms timer: {bare_ticks}")
    print(f"  status panel with its icon over a ready organism: {panel_ticks}")
    print(f"  panel / bare: {panel_ticks / max(bare_ticks, 1):.1f}")


if __name__ == "__main__":
    main()
