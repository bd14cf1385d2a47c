#!/usr/bin/env python3
"""Times a whole headless start beside the floor of what a start must do.

The start: `ZOREL --background` from a terminal (its output on a pseudo
terminal of its own), no display, the install root's "interpreter" /bin/true.
The engine ends as soon as it is spawned and the launcher right after it, so
the wall time of one run covers the launcher's exec, the profile preparation
with its identity record forced to disk, the port policy, a discovery over
the whole band (nothing listening), the engine's spawn and the wait for it.

The floor (build/start_floor, plain C): the same record written, forced to
disk and renamed into place (the rename forced through its folder too), one
bare connect to each of the band's 98 ports, and the same spawn and wait:
the same "interpreter" with the same argument, the entry script (/bin/true
given an argument sets up the locale, a millisecond and more that is the
engine's, not the launcher's).

The two run in turns, each start next to a floor and their order swapped
every round, so that a busy machine slows them alike; medians decide. The
CPU (user + system) of each run comes from the kernel's account of the
waited-for process.

The profile and the floor's folder live in TMP (default: the system's
temporary folder). On a real disk the forced writes can outweigh everything
else and vary a lot from one run to the next; /dev/shm leaves them out.

    cmake --build BUILD_DIR --target ZOREL start_floor
    python3 bench/start_bench.py BUILD_DIR [RUNS] [TMP] [--count]

--count also runs each once under valgrind's callgrind and prints the
instructions each executes (user space, the spawned /bin/true left out): a
figure that a busy machine does not change.
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def drain(fd):
    os.set_blocking(fd, False)
    try:
        while os.read(fd, 65536):
            pass
    except (BlockingIOError, OSError):
        pass


def timed(argv, env, terminal):
    """Wall milliseconds and CPU milliseconds of one run of argv."""
    master, slave = terminal
    null = os.open(os.devnull, os.O_RDONLY)
    t0 = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, env,
                         file_actions=[(os.POSIX_SPAWN_DUP2, null, 0),
                                       (os.POSIX_SPAWN_DUP2, slave, 1),
                                       (os.POSIX_SPAWN_DUP2, slave, 2)])
    _, status, usage = os.wait4(pid, 0)
    elapsed = (time.perf_counter() - t0) * 1000
    os.close(null)
    drain(master)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{argv[0]} failed ({os.waitstatus_to_exitcode(status)})")
    return elapsed, (usage.ru_utime + usage.ru_stime) * 1000


def instructions(argv, env):
    r = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + argv,
                       env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True)
    found = re.search(r"Collected : (\d+)", r.stderr)
    return int(found.group(1)) if found else None


def summary(what, times):
    return (f"{what:<44} median {statistics.median(times):6.2f} ms, "
            f"min {min(times):6.2f}, max {max(times):7.2f}")


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    count = "--count" in sys.argv
    build = args[0] if args else "build"
    runs = int(args[1]) if len(args) > 1 else 50
    tmp_parent = args[2] if len(args) > 2 else None
    floor_program = os.path.join(build, "start_floor")
    if not os.access(floor_program, os.X_OK):
        sys.exit(f"no {floor_program}: cmake --build {build} --target start_floor")
    with tempfile.TemporaryDirectory(dir=tmp_parent) as tmp:
        root = os.path.join(tmp, "root")
        os.makedirs(os.path.join(root, "app", "sinterna", "web"))
        os.makedirs(os.path.join(root, "python"))
        os.makedirs(os.path.join(tmp, "floor"))
        shutil.copy2(os.path.join(build, "ZOREL"), os.path.join(root, "ZOREL"))
        open(os.path.join(root, "app", "sinterna", "web", "bootstrap_desktop.py"), "w").close()
        os.symlink("/bin/true", os.path.join(root, "python", "python.exe"))
        env = {k: v for k, v in os.environ.items()
               if not k.upper().startswith(("QOR_", "ZOREL_", "DISPLAY", "WAYLAND"))}
        env.update(USERPROFILE=os.path.join(tmp, "profile"),
                   LOCALAPPDATA=os.path.join(tmp, "local"), BROWSER="/bin/true")
        start = [os.path.join(root, "ZOREL"), "--background"]
        entry = os.path.join(root, "app", "sinterna", "web", "bootstrap_desktop.py")
        floor = [floor_program, os.path.join(tmp, "floor"), os.path.join(root, "python", "python.exe"), entry]
        terminal = os.openpty()
        # The first start lays out the profile; it is not what is measured.
        timed(start, env, terminal)
        timed(floor, env, terminal)
        starts, floors, start_cpu, floor_cpu = [], [], [], []
        for i in range(runs):
            pair = [(start, starts, start_cpu), (floor, floors, floor_cpu)]
            for argv, wall, cpu in (pair if i % 2 == 0 else reversed(pair)):
                w, c = timed(argv, env, terminal)
                wall.append(w)
                cpu.append(c)
        print(f"{runs} interleaved runs each, profile in {tmp}")
        print(summary("start: exec to the engine's end and back", starts))
        print(summary("floor: record, 98 bare connects, spawn", floors))
        print(f"start / floor: {statistics.median(starts) / statistics.median(floors):.2f} "
              f"(medians), {min(starts) / min(floors):.2f} (minimums)")
        print(f"CPU (user + system) medians: start {statistics.median(start_cpu):.2f} ms, "
              f"floor {statistics.median(floor_cpu):.2f} ms")
        if count:
            s, f = instructions(start, env), instructions(floor, env)
            if s and f:
                print(f"instructions (callgrind): start {s:,}, floor {f:,}, ratio {s / f:.1f}")
            else:
                print("instructions: valgrind is not there or failed")


if __name__ == "__main__":
    main()
