#!/usr/bin/env python3
"""Times a whole launcher start up to the engine's spawn, beside the floor.

The install root's "interpreter" is /bin/true, so the engine ends as soon as
it is spawned and the launcher right after it: the wall time of one run is an
upper bound of the time from the launcher's exec to the engine's spawn, with
the profile preparation, the port policy and a discovery over the whole
band (nothing listening) included.

The floor is a process that does only what no start can skip: one bare
connect to each of the band's 98 ports and the same spawn of /bin/true
(`discovery_bench floor`, built with `cmake --build BUILD_DIR --target
discovery_bench`). The two are run in turns, so that a busy machine slows
them alike.

The profile lives in TMP (default: the system's temporary folder). The
launcher forces its identity record to disk at every start, so on a real
disk that one flush can outweigh everything else; /dev/shm leaves it out.

    python3 bench/start_bench.py BUILD_DIR [RUNS] [TMP]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def timed(argv, env):
    t0 = time.perf_counter()
    r = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    elapsed = (time.perf_counter() - t0) * 1000
    if r.returncode != 0:
        sys.exit(f"{argv[0]} failed ({r.returncode}): {r.stderr.decode(errors='replace')}")
    return elapsed


def summary(what, times):
    return (f"{what:<34} runs {len(times)}: min {min(times):6.1f} ms, "
            f"median {statistics.median(times):6.1f} ms, max {max(times):6.1f} ms")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    tmp_parent = sys.argv[3] if len(sys.argv) > 3 else None
    floor_bench = os.path.join(build, "discovery_bench")
    has_floor = os.access(floor_bench, os.X_OK)
    with tempfile.TemporaryDirectory(dir=tmp_parent) as tmp:
        root = os.path.join(tmp, "root")
        os.makedirs(os.path.join(root, "app", "sinterna", "web"))
        os.makedirs(os.path.join(root, "python"))
        shutil.copy2(os.path.join(build, "ZOREL"), os.path.join(root, "ZOREL"))
        open(os.path.join(root, "app", "sinterna", "web", "bootstrap_desktop.py"), "w").close()
        os.symlink("/bin/true", os.path.join(root, "python", "python.exe"))
        env = {k: v for k, v in os.environ.items()
               if not k.upper().startswith(("QOR_", "ZOREL_", "DISPLAY", "WAYLAND"))}
        env.update(USERPROFILE=os.path.join(tmp, "profile"),
                   LOCALAPPDATA=os.path.join(tmp, "local"), BROWSER="/bin/true")
        # The first start lays out the profile; it is not what is measured.
        timed([os.path.join(root, "ZOREL")], env)
        starts, floors = [], []
        for _ in range(runs):
            starts.append(timed([os.path.join(root, "ZOREL")], env))
            if has_floor:
                floors.append(timed([floor_bench, "floor", "/bin/true"], env))
        print(f"profile in {tmp}")
        print(summary("start to engine spawn and back", starts))
        if has_floor:
            print(summary("floor: 98 bare connects + spawn", floors))
            print(f"start / floor: {statistics.median(starts) / statistics.median(floors):.2f} "
                  f"(medians), {min(starts) / min(floors):.2f} (minimums)")
        else:
            print(f"(no floor: build {floor_bench} to measure it beside the start)")


if __name__ == "__main__":
    main()
