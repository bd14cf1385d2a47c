#!/usr/bin/env python3
"""Times `ZOREL --stop` of an organism whose launcher owns it, beside the floor.

The owner: the real launcher over the demo organism in build/demo-root,
started from a terminal (a pseudo terminal of its own), so that it waits on
its engine in the console; with --panel, started without a console on a
virtual display of its own (Xvfb), so that its status window supervises the
engine. `--stop` asks it through the profile's channel, and it answers once
the engine has ended and the port is silent. One run is
the wall time from the spawn of `ZOREL --stop` to its exit, waited for on
the process itself.

The floor: the same kind of organism, started the same way, ended directly:
SIGTERM to the engine, its end waited for on a pidfd, then a connect to its
port that is refused.

Each round starts a fresh organism for each of the two (not timed) and times
them in turns, their order swapped every round, so that a busy machine slows
both alike; medians decide.

Nothing must listen on 9100-9199 meanwhile (run it in a network namespace of
its own: unshare -n -- sh -c 'ip link set lo up && python3 ...').

    cmake --build BUILD_DIR --target ZOREL demo_root
    python3 bench/stop_owner_bench.py BUILD_DIR [ROUNDS] [--panel]
"""
import json
import os
import pty
import select
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

from panel_idle_bench import answers
from stop_bench import port_refuses as port_silent

PORT = 9100


def drain(fd):
    while select.select([fd], [], [], 0)[0]:
        try:
            if not os.read(fd, 65536):
                return
        except OSError:
            return


class Profile:
    def __init__(self, tmp, build, display=None):
        self.display = display
        self.root = os.path.join(tmp, "root")
        shutil.copytree(os.path.join(build, "demo-root"), self.root, symlinks=True)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.upper().startswith(("QOR_", "ZOREL_", "WAYLAND", "DISPLAY", "DBUS"))}
        self.env.update(USERPROFILE=os.path.join(tmp, "profile"), LOCALAPPDATA=os.path.join(tmp, "local"),
                        BROWSER="/bin/true", ZOREL_NOMBRE="Medido")
        if display:
            self.env["DISPLAY"] = display
        self.pid_file = os.path.join(tmp, "profile", ".zorel", "zorel.pid")

    def start(self):
        """A launcher in the console over a fresh organism, once it answers."""
        program = os.path.join(self.root, "ZOREL")
        if self.display:
            # No console: the status window supervises.
            master, slave = pty.openpty()
            null = os.open(os.devnull, os.O_RDWR)
            pid = os.posix_spawn(program, [program], self.env,
                                 file_actions=[(os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, null, 1),
                                               (os.POSIX_SPAWN_DUP2, null, 2)])
            os.close(null)
            os.close(slave)
        else:
            pid, master = pty.fork()
            if pid == 0:
                os.execve(program, [program], self.env)
        deadline = time.monotonic() + 60
        while not answers(PORT):
            drain(master)
            if time.monotonic() > deadline:
                sys.exit("the organism never answered")
            time.sleep(0.05)
        with open(self.pid_file) as f:
            engine = int(f.read().strip())
        # A status window is timed once it is up, as a user's stop finds it.
        while self.display and not self.owner_has_panel():
            if time.monotonic() > deadline:
                sys.exit("the status window never came up")
            time.sleep(0.05)
        return pid, master, engine

    def owner_has_panel(self):
        """Asks the profile's owner, on its channel, whether its window is up."""
        folder = os.path.realpath(os.path.dirname(self.pid_file))
        h = 1469598103934665603
        for b in folder.encode():
            h = ((h ^ b) * 1099511628211) % (1 << 64)
        runtime = os.environ.get("XDG_RUNTIME_DIR")
        base = os.path.join(runtime, "zorel") if runtime else f"/tmp/zorel-{os.geteuid()}"
        s = socket.socket(socket.AF_UNIX)
        try:
            s.settimeout(2)
            s.connect(os.path.join(base, f"zorel-{h:016x}.sock"))
            s.sendall(b"estado\n")
            reply = b""
            while not reply.endswith(b"\n"):
                chunk = s.recv(4096)
                if not chunk:
                    break
                reply += chunk
            return json.loads(reply or b"{}").get("panel") is True
        except (OSError, ValueError):
            return False
        finally:
            s.close()

    def finish(self, launcher, master):
        os.waitpid(launcher, 0)
        drain(master)
        os.close(master)

    def stop_through_owner(self):
        launcher, master, _ = self.start()
        argv = [os.path.join(self.root, "ZOREL"), "--stop"]
        null = os.open(os.devnull, os.O_RDWR)
        t0 = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, self.env,
                             file_actions=[(os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, null, 1),
                                           (os.POSIX_SPAWN_DUP2, null, 2)])
        _, status = os.waitpid(pid, 0)
        elapsed = (time.perf_counter() - t0) * 1000
        os.close(null)
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit("--stop failed")
        self.finish(launcher, master)
        return elapsed

    def floor(self):
        launcher, master, engine = self.start()
        fd = os.pidfd_open(engine)
        t0 = time.perf_counter()
        os.kill(engine, 15)
        select.select([fd], [], [])
        while not port_silent(PORT):
            pass
        elapsed = (time.perf_counter() - t0) * 1000
        os.close(fd)
        if self.display:
            # Its panel now shows the unexpected end and waits for a reader.
            os.kill(launcher, 9)
        self.finish(launcher, master)
        return elapsed


def main():
    panel = "--panel" in sys.argv
    args = [a for a in sys.argv[1:] if a != "--panel"]
    build = args[0] if args else "build"
    rounds = int(args[1]) if len(args) > 1 else 15
    if not port_silent(PORT):
        sys.exit(f"something listens on {PORT} already")
    owner, floor = [], []
    xvfb = None
    display = None
    if panel:
        display = ":" + str(90 + os.getpid() % 100)
        xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)
    with tempfile.TemporaryDirectory() as tmp:
        profile = Profile(tmp, build, display)
        for i in range(rounds):
            pair = [("owner", profile.stop_through_owner), ("floor", profile.floor)]
            if i % 2:
                pair.reverse()
            for name, run in pair:
                (owner if name == "owner" else floor).append(run())
    if xvfb:
        xvfb.terminate()
        xvfb.wait()
    med_owner, med_floor = statistics.median(owner), statistics.median(floor)
    who = "the status window's" if panel else "the console"
    print(f"{rounds} rounds, wall milliseconds, median (min to max):")
    print(f"  --stop through {who} owner: {med_owner:.1f} ({min(owner):.1f} to {max(owner):.1f})")
    print(f"  floor, SIGTERM + end + port silent: {med_floor:.1f} ({min(floor):.1f} to {max(floor):.1f})")
    print(f"  bound 2 x floor + 20 ms: {2 * med_floor + 20:.1f}")


if __name__ == "__main__":
    main()
