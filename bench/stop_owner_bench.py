#!/usr/bin/env python3
"""Times `ZOREL --stop` of an organism whose launcher owns it, beside the floor.

The owner: the real launcher over the demo organism in build/demo-root,
started from a terminal (a pseudo terminal of its own), so that it waits on
its engine in the console; `--stop` asks it through the profile's channel,
and it answers once the engine has ended and the port is silent. One run is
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
    python3 bench/stop_owner_bench.py BUILD_DIR [ROUNDS]
"""
import json
import os
import pty
import select
import shutil
import socket
import statistics
import sys
import tempfile
import time
import urllib.request

PORT = 9100


def answers(port):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/estado", timeout=0.5) as r:
            return "vivo" in json.loads(r.read().decode())
    except Exception:
        return False


def port_silent(port):
    s = socket.socket()
    try:
        s.connect(("127.0.0.1", port))
        return False
    except OSError:
        return True
    finally:
        s.close()


def drain(fd):
    while select.select([fd], [], [], 0)[0]:
        try:
            if not os.read(fd, 65536):
                return
        except OSError:
            return


class Profile:
    def __init__(self, tmp, build):
        self.root = os.path.join(tmp, "root")
        shutil.copytree(os.path.join(build, "demo-root"), self.root, symlinks=True)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.upper().startswith(("QOR_", "ZOREL_", "WAYLAND", "DISPLAY", "DBUS"))}
        self.env.update(USERPROFILE=os.path.join(tmp, "profile"), LOCALAPPDATA=os.path.join(tmp, "local"),
                        BROWSER="/bin/true", ZOREL_NOMBRE="Medido")
        self.pid_file = os.path.join(tmp, "profile", ".zorel", "zorel.pid")

    def start(self):
        """A launcher in the console over a fresh organism, once it answers."""
        pid, master = pty.fork()
        if pid == 0:
            os.execve(os.path.join(self.root, "ZOREL"), [os.path.join(self.root, "ZOREL")], self.env)
        deadline = time.monotonic() + 60
        while not answers(PORT):
            drain(master)
            if time.monotonic() > deadline:
                sys.exit("the organism never answered")
            time.sleep(0.05)
        with open(self.pid_file) as f:
            engine = int(f.read().strip())
        return pid, master, engine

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
        self.finish(launcher, master)
        return elapsed


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    if not port_silent(PORT):
        sys.exit(f"something listens on {PORT} already")
    owner, floor = [], []
    with tempfile.TemporaryDirectory() as tmp:
        profile = Profile(tmp, build)
        for i in range(rounds):
            pair = [("owner", profile.stop_through_owner), ("floor", profile.floor)]
            if i % 2:
                pair.reverse()
            for name, run in pair:
                (owner if name == "owner" else floor).append(run())
    med_owner, med_floor = statistics.median(owner), statistics.median(floor)
    print(f"{rounds} rounds, wall milliseconds, median (min to max):")
    print(f"  --stop through the console owner: {med_owner:.1f} ({min(owner):.1f} to {max(owner):.1f})")
    print(f"  floor, SIGTERM + end + port silent: {med_floor:.1f} ({min(floor):.1f} to {max(floor):.1f})")
    print(f"  bound 2 x floor + 20 ms: {2 * med_floor + 20:.1f}")


if __name__ == "__main__":
    main()
