#!/usr/bin/env python3
"""Times `ZOREL --stop` of a running organism beside the floor of a stop.

The stop: the demo organism started by `ZOREL --background` (its launcher
has ended; nobody supervises it), then `ZOREL --stop` with its output on a
pipe; the wall time of that one run covers the launcher's exec, its look at
the pid file and start record, the stop of the engine, the engine's exit and
the wait until its port no longer takes connections.

The floor: the same demo engine, with the environment a start gives it,
spawned by this script; then a terminate signal to it, a wait for its exit
(the kernel's, not a poll) and connects until its port refuses one: what any
stop must wait for.

The two run in turns, their order swapped every round, so that a busy
machine slows them alike; medians decide. The bound is twice the floor plus
20 ms.

Run it where nothing else uses the port band, e.g. in a network namespace
of its own:

    cmake --build BUILD_DIR --target demo_root
    unshare -n -- bash -c 'ip link set lo up && python3 bench/stop_bench.py BUILD_DIR [RUNS]'
"""
import http.client
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

PORT = 9100


def answers(port):
    try:
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=0.3)
        c.request("GET", "/estado")
        return c.getresponse().status == 200
    except OSError:
        return False
    finally:
        c.close()


def port_refuses(port):
    s = socket.socket()
    try:
        s.connect(("127.0.0.1", port))
        return False
    except OSError:
        return True
    finally:
        s.close()


def wait_for(cond, what, limit=20.0):
    end = time.monotonic() + limit
    while not cond():
        if time.monotonic() > end:
            sys.exit(f"gave up waiting for {what}")
        time.sleep(0.01)


def launcher_env(profile):
    env = {k: v for k, v in os.environ.items()
           if not k.upper().startswith(("QOR_", "ZOREL_", "DEMO_")) and k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(USERPROFILE=profile, LOCALAPPDATA=os.path.join(profile, "local"), BROWSER="/bin/true")
    return env


def one_stop(zorel, env, profile):
    r = subprocess.run([zorel, "--background"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if r.returncode != 0:
        sys.exit(f"--background failed ({r.returncode}): {r.stderr.decode()}")
    with open(os.path.join(profile, ".zorel", "zorel.pid")) as f:
        engine = int(f.read().split()[0])
    null = os.open(os.devnull, os.O_RDWR)
    t0 = time.perf_counter()
    pid = os.posix_spawn(zorel, [zorel, "--stop"], env,
                         file_actions=[(os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, null, 1),
                                       (os.POSIX_SPAWN_DUP2, null, 2)])
    _, status = os.waitpid(pid, 0)
    elapsed = (time.perf_counter() - t0) * 1000
    os.close(null)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"--stop failed ({os.waitstatus_to_exitcode(status)})")
    if not port_refuses(PORT):
        sys.exit("--stop answered while the port still took connections")
    # The engine, now init's child, is collected a moment later.
    wait_for(lambda: not os.path.exists(f"/proc/{engine}"), "the stopped engine to be collected", 5.0)
    return elapsed


def one_floor(root, env_file):
    with open(env_file) as f:
        env = json.load(f)
    for k in ("cwd", "argv"):
        env.pop(k, None)
    py = os.path.join(root, "python", "python.exe")
    entry = os.path.join(root, "app", "sinterna", "web", "bootstrap_desktop.py")
    p = subprocess.Popen([py, entry], cwd=root, env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: answers(PORT), "the floor's engine to answer")
    t0 = time.perf_counter()
    p.send_signal(signal.SIGTERM)
    p.wait()
    while not port_refuses(PORT):
        pass
    return (time.perf_counter() - t0) * 1000


def summary(what, times):
    return (f"{what:<28} median {statistics.median(times):7.2f} ms, "
            f"range {min(times):7.2f} to {max(times):7.2f} ms")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    root = os.path.join(build, "demo-root")
    zorel = os.path.join(root, "ZOREL")
    if not port_refuses(PORT):
        sys.exit(f"something already listens on {PORT}")
    work = tempfile.mkdtemp(prefix="stop-bench-")
    try:
        profile = os.path.join(work, "profile")
        os.makedirs(profile)
        env = launcher_env(profile)
        # The floor's engine gets exactly what a start hands it: one start
        # with the demo's dump hook records that environment.
        env_file = os.path.join(work, "engine-env.json")
        dump_env = dict(env, DEMO_ENV_DUMP=env_file)
        subprocess.run([zorel, "--background"], env=dump_env, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([zorel, "--stop"], env=env, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL)
        with open(env_file) as f:
            dumped = json.load(f)
        dumped.pop("DEMO_ENV_DUMP", None)
        with open(env_file, "w") as f:
            json.dump(dumped, f)

        stops, floors = [], []
        for i in range(runs):
            for case in (("stop", "floor") if i % 2 == 0 else ("floor", "stop")):
                if case == "stop":
                    stops.append(one_stop(zorel, env, profile))
                else:
                    floors.append(one_floor(root, env_file))
        print(summary("ZOREL --stop", stops))
        print(summary("floor (SIGTERM, exit, port)", floors))
        bound = 2 * statistics.median(floors) + 20
        verdict = "within" if statistics.median(stops) <= bound else "OUTSIDE"
        print(f"bound 2 x floor + 20 ms = {bound:.2f} ms: --stop is {verdict} it")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
