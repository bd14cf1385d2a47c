#!/usr/bin/env python3
"""Times the status window from the launcher's exec to its appearance on the
display, beside a bare GTK window with the same four buttons.

Both run on a virtual display of their own (Xvfb and openbox), each under
build/map_watch, which starts the program and reports when its window
titled "ZOREL Desktop" is mapped, then ends it:

- the bare window: build/gtk_bare_window, of the panel's size and title,
  with the panel's row of four buttons;
- the panel: the real launcher over the demo organism in build/demo-root,
  from a fresh process to its status window: the profile's preparation,
  the port policy, a discovery over the band, the organism's spawn, the
  windows' module and GTK loaded, the window built and shown. Once it is
  ended the organism goes with it, and the band is free again before the
  next run;
- the same panel over an engine that takes no time of the processor (a
  shell that sleeps, and never answers): on a machine of two cores the demo
  organism's own start, a Python program that takes about a tenth of a
  second of processor, runs beside the window's and slows it. This line
  shows what is the launcher's own.

The three run in turns, their order changed every round; medians decide.
Nothing must listen on 9100-9199 meanwhile: the launcher would attach to
that organism instead of starting its own.

    cmake --build BUILD_DIR --target map_watch gtk_bare_window ZOREL demo_root
    python3 bench/first_paint_bench.py BUILD_DIR [RUNS]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from panel_idle_bench import answers, start_display, stop

TITLE = "ZOREL Desktop"


def band_busy():
    return [p for p in range(9100, 9200) if p not in (9101, 9120) and answers(p)]


def accepting(port):
    import socket
    with socket.socket() as s:
        s.settimeout(0.2)
        return s.connect_ex(("127.0.0.1", port)) == 0


def shown_after(watch, argv, env):
    r = subprocess.run([watch, TITLE] + argv, env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        sys.exit(f"{argv[0]}: {r.stderr.strip()}")
    return float(r.stdout.split()[0])


def wait_band_free(limit=30):
    deadline = time.monotonic() + limit
    while accepting(9100):
        if time.monotonic() > deadline:
            sys.exit("the organism still listens on 9100 after its launcher ended")
        time.sleep(0.05)


def after_panel(argv, panel, idle_panel):
    """The launcher ends its engine as it ends; this makes sure of it."""
    if argv is panel:
        wait_band_free()
    elif argv is idle_panel:
        subprocess.run(["pkill", "-x", "-f", "sleep 61"], stderr=subprocess.DEVNULL)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    watch = os.path.join(build, "map_watch")
    if band_busy():
        sys.exit(f"an organism already answers on {band_busy()}: the launcher would attach to it")

    xvfb, wm, display = start_display()
    try:
        with tempfile.TemporaryDirectory() as tmp:
            root = os.path.join(tmp, "root")
            shutil.copytree(os.path.join(build, "demo-root"), root, symlinks=True)
            env = {k: v for k, v in os.environ.items()
                   if not k.upper().startswith(("QOR_", "ZOREL_", "WAYLAND"))}
            env.update(DISPLAY=display, USERPROFILE=os.path.join(tmp, "profile"),
                       LOCALAPPDATA=os.path.join(tmp, "local"), BROWSER="/bin/true",
                       ZOREL_NOMBRE="Medido")
            idle_root = os.path.join(tmp, "idle-root")
            shutil.copytree(root, idle_root, symlinks=True)
            idle_engine = os.path.join(idle_root, "python", "python.exe")
            os.remove(idle_engine)
            with open(idle_engine, "w") as f:
                f.write("#!/bin/sh\nexec sleep 61\n")
            os.chmod(idle_engine, 0o755)
            panel = [os.path.join(root, "ZOREL")]
            idle_panel = [os.path.join(idle_root, "ZOREL")]
            bare = [os.path.abspath(os.path.join(build, "gtk_bare_window"))]
            panels, idle_panels, bares = [], [], []
            kinds = [(panel, panels), (idle_panel, idle_panels), (bare, bares)]
            # The first start lays out the profile; no first run counts.
            for argv, _ in kinds:
                shown_after(watch, argv, env)
                after_panel(argv, panel, idle_panel)
            for i in range(runs):
                turn = kinds[i % 3:] + kinds[:i % 3]
                for argv, times in (turn if i % 2 == 0 else reversed(turn)):
                    times.append(shown_after(watch, argv, env))
                    after_panel(argv, panel, idle_panel)
    finally:
        stop(wm)
        stop(xvfb)

    def line(what, times):
        return (f"{what:<44} median {statistics.median(times):6.1f} ms, "
                f"min {min(times):6.1f}, max {max(times):6.1f}")

    print(f"exec to the window mapped, {runs} interleaved runs each:")
    print(line("bare GTK window, same four buttons", bares))
    print(line("status panel over the demo organism", panels))
    print(line("status panel over an idle engine", idle_panels))
    print(f"panel / bare: {statistics.median(panels) / statistics.median(bares):.2f} (medians), "
          f"{min(panels) / min(bares):.2f} (minimums)")
    print(f"over an idle engine / bare: {statistics.median(idle_panels) / statistics.median(bares):.2f} "
          f"(medians), {min(idle_panels) / min(bares):.2f} (minimums)")


if __name__ == "__main__":
    main()
