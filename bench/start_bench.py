#!/usr/bin/env python3
"""Times a whole launcher start up to the engine's spawn.

The install root's "interpreter" is /bin/true, so the engine ends as soon as
it is spawned and the launcher right after it: the wall time of one run is an
upper bound of the time from the launcher's exec to the engine's spawn, with
the profile preparation, the port policy and a discovery over the whole
band (nothing listening) included.

    python3 bench/start_bench.py BUILD_DIR [RUNS]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    with tempfile.TemporaryDirectory() as tmp:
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
        times = []
        for _ in range(runs):
            t0 = time.perf_counter()
            r = subprocess.run([os.path.join(root, "ZOREL")], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            times.append((time.perf_counter() - t0) * 1000)
            if r.returncode != 0:
                sys.exit(f"launcher failed ({r.returncode}): {r.stderr.decode(errors='replace')}")
        print(f"start to engine spawn and back, {runs} runs: min {min(times):.1f} ms, "
              f"median {statistics.median(times):.1f} ms, max {max(times):.1f} ms")


if __name__ == "__main__":
    main()
