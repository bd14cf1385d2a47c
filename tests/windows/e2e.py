"""ZOREL.exe end to end under Wine, driven as a user would drive it.

Each case lays out a Windows install root (ZOREL.exe, our stand-in engine as
python\\python.exe, the engine's entry script, the factory configuration, the
manual) and a user profile "José Pérez", starts ZOREL.exe under Wine on the
display in DISPLAY (a virtual one with a window manager), presses keys and
clicks as a user would, and checks what the user and the engine get. Every
case leaves screenshots in e2e-shots/ of the Windows build folder.

    python3 e2e.py BUILD_DIR CASE

All cases share one Wine prefix (BUILD_DIR/e2e/wineprefix) and keep its
wineserver running between them; scripts/test.sh ends it afterwards. In that
prefix "http" addresses and ".pdf" files open with e2e_open.exe, which only
notes what it was asked to open. Exit code 77: skipped (no display).
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import traceback
import urllib.request

SKIP = 77
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
PORT_BAND = range(9100, 9200)
USER_SETTING = "Ñandú con espacios"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def eventually(what, predicate, timeout=20.0, pause=0.2):
    """Waits until predicate() gives a true value and returns it."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"not within {timeout} s: {what}")
        time.sleep(pause)


def windows_path(path):
    """Wine shows the whole Unix file system as drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def read_text(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8")


def read_if_exists(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def start_recorded(build, code_file, program, args, env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL):
    """Starts a Windows program (`program` as Wine reads it) through
    e2e_run.exe, which passes it the test's profile and writes its exit code
    to `code_file`."""
    proc = subprocess.Popen(
        [WINE, os.path.join(build, "e2e_run.exe"), windows_path(code_file), program, *args],
        env=env, stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr, start_new_session=True)
    return {"proc": proc, "code_file": code_file}


def finish_recorded(run, timeout, what):
    """Waits for a program that start_recorded() started; its exit code as
    Windows gives it."""
    try:
        run["proc"].wait(timeout)
    except subprocess.TimeoutExpired:
        raise Failure(f"{what} after {timeout} s")
    text = read_if_exists(run["code_file"])
    check(text is not None, "e2e_run.exe wrote no exit code")
    return int(text)


def crlf_only(data):
    """Every line end is CR LF: no bare LF, no CR without LF."""
    return data.count(b"\n") == data.count(b"\r\n") == data.count(b"\r")


def organism_answers(port, timeout=1.0):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/estado", timeout=timeout) as r:
            return b'"vivo"' in r.read()
    except OSError:
        return False


def busy_ports():
    return [p for p in PORT_BAND if organism_answers(p)]


class Setup:
    """The build's pieces and the shared Wine prefix."""

    def __init__(self, build):
        self.build = os.path.abspath(build)
        self.base = os.path.join(self.build, "e2e")
        self.shots = os.path.join(self.build, "e2e-shots")
        self.prefix = os.path.join(self.base, "wineprefix")
        self.opener = os.path.join(self.base, "e2e_open.exe")
        self.env = dict(os.environ)
        # Nothing of a caller's own organism settings may reach these runs.
        for key in list(self.env):
            if key.startswith(("QOR_", "ZOREL_", "E2E_", "PYTHON")):
                del self.env[key]
        self.env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        os.makedirs(self.shots, exist_ok=True)

    def wine(self, *args, **kw):
        return subprocess.run([WINE, *args], env=self.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)

    def prepare_prefix(self):
        """Makes the shared prefix on the first run. A prefix Wine could not
        make whole (a full disk, say) is removed again and reported: every
        later start in it would fail at once, without a window or a word."""
        os.makedirs(self.base, exist_ok=True)
        shutil.copy2(os.path.join(self.build, "e2e_open.exe"), self.opener)
        ready = os.path.join(self.prefix, "zorel-e2e-ready")
        if not os.path.exists(ready):
            # Its words go to a file, not a pipe: the wineserver and the
            # services it starts keep what they inherited open after the
            # program ends.
            said = os.path.join(self.base, "wineprefix-made.txt")
            with open(said, "wb") as out:
                made = subprocess.run([WINE, "cmd", "/c", "exit"], env=self.env,
                                      stdin=subprocess.DEVNULL, stdout=out, stderr=out, timeout=180)
            kernel32 = os.path.join(self.prefix, "drive_c", "windows", "system32", "kernel32.dll")
            if made.returncode != 0 or not os.path.exists(kernel32):
                self.discard_prefix()
                raise Failure(f"Wine could not make its prefix {self.prefix} (exit code "
                              f"{made.returncode}; {shutil.disk_usage(self.build).free >> 20} MiB "
                              f"free on the build's disk): "
                              f"{(read_if_exists(said) or b'').decode(errors='replace').strip()[-2000:]!r}")
            command = f'"{windows_path(self.opener)}" "%1"'
            settings = [[key, "/ve", "/d", command, "/f"] for key in (
                r"HKLM\Software\Classes\http\shell\open\command",
                r"HKLM\Software\Classes\https\shell\open\command",
                r"HKLM\Software\Classes\pdffile\shell\open\command")]
            settings.append([r"HKLM\Software\Classes\.pdf", "/ve", "/d", "pdffile", "/f"])
            for setting in settings:
                if self.wine("reg", "add", *setting, timeout=60).returncode != 0:
                    self.discard_prefix()
                    raise Failure(f"Wine's reg could not set {setting[0]} in {self.prefix}")
            open(ready, "w").close()
        # One wineserver for every case: starting it is the slow part.
        subprocess.run([WINESERVER, "-p"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def discard_prefix(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        shutil.rmtree(self.prefix, ignore_errors=True)


class Case:
    """One run's install root, profile and what ZOREL.exe left behind."""

    def __init__(self, setup, name):
        self.setup = setup
        self.name = name
        self.dir = os.path.join(setup.base, name)
        shutil.rmtree(self.dir, ignore_errors=True)
        self.root = os.path.join(self.dir, "ZOREL")
        self.profile = os.path.join(self.dir, "José Pérez")
        self.local = os.path.join(self.profile, "AppData", "Local")
        self.out = os.path.join(self.dir, "out")
        self.config = os.path.join(self.profile, ".config", "zorel")
        self.ident = os.path.join(self.profile, ".zorel")
        self.log = os.path.join(self.ident, "zorel.log")
        self.pid_file = os.path.join(self.ident, "zorel.pid")
        self.shot_count = 0
        self.runs = []
        for d in (self.root, self.local, self.out):
            os.makedirs(d)
        src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo")
        shutil.copy2(os.path.join(setup.build, "ZOREL.exe"), self.root)
        os.makedirs(os.path.join(self.root, "python"))
        shutil.copy2(os.path.join(setup.build, "e2e_engine.exe"),
                     os.path.join(self.root, "python", "python.exe"))
        web = os.path.join(self.root, "app", "sinterna", "web")
        os.makedirs(web)
        with open(os.path.join(web, "bootstrap_desktop.py"), "w") as f:
            f.write("# The stand-in engine does not read this script.\n")
        shutil.copytree(os.path.join(src, "config"), os.path.join(self.root, "app", "config"))
        os.makedirs(os.path.join(self.root, "docs"))
        with open(os.path.join(self.root, "docs", "MANUAL_pagina_organismo_ZOREL.pdf"), "wb") as f:
            f.write(b"%PDF-1.4\n%%EOF\n")
        for shot in os.listdir(setup.shots):
            if shot.startswith(name + "-"):
                os.remove(os.path.join(setup.shots, shot))

    def win(self, path):
        return windows_path(path)

    def settle_profile(self):
        """A profile that has been started before: the wizard is not shown.
        Its settings leave ZOREL_BIND to the launcher's default and hold a
        key of the user's own."""
        os.makedirs(self.config, exist_ok=True)
        with open(os.path.join(self.root, "app", "config", "organismo.env"), "rb") as f:
            lines = [l for l in f.read().decode("utf-8").splitlines()
                     if not l.startswith("ZOREL_BIND=")]
        lines.append(f"ZOREL_PRUEBA={USER_SETTING}")
        with open(os.path.join(self.config, "organismo.env"), "wb") as f:
            f.write("".join(l + "\r\n" for l in lines).encode("utf-8"))

    def start(self, *args, engine=None):
        """Starts ZOREL.exe (through e2e_run.exe, which gives it the profile)."""
        n = len(self.runs)
        env = dict(self.setup.env)
        env.update(E2E_USERPROFILE=self.win(self.profile), E2E_LOCALAPPDATA=self.win(self.local),
                   E2E_DIR=self.win(self.out))
        env.update(engine or {})
        code_file = os.path.join(self.out, f"launcher-{n}.code")
        stdout = open(os.path.join(self.out, f"launcher-{n}.stdout"), "wb")
        stderr = open(os.path.join(self.out, f"launcher-{n}.stderr"), "wb")
        run = start_recorded(self.setup.build, code_file, self.win(os.path.join(self.root, "ZOREL.exe")),
                             args, env, stdout, stderr)
        run.update(stdout=stdout.name, stderr=stderr.name)
        self.runs.append(run)
        return run

    def finish(self, run, timeout=30):
        """Waits for the launcher to end; its exit code as Windows gives it."""
        return finish_recorded(run, timeout, "ZOREL.exe still runs")

    def stderr(self, run):
        return read_if_exists(run["stderr"]) or b""

    def engines(self):
        """The stand-in engine's records, one per start, oldest first."""
        found = []
        for name in os.listdir(self.out):
            m = re.fullmatch(r"engine-(\d+)\.txt", name)
            if m:
                path = os.path.join(self.out, name)
                found.append((os.path.getmtime(path), path))
        records = []
        for _, path in sorted(found):
            rec = {"args": [], "env": {}}
            for line in read_text(path).splitlines():
                key, _, value = line.partition("=")
                if key == "arg":
                    rec["args"].append(value)
                elif key == "env":
                    name, _, val = value.partition("=")
                    rec["env"][name.upper()] = val
                else:
                    rec[key] = value
            records.append(rec)
        return records

    def opened(self):
        data = read_if_exists(os.path.join(self.out, "opened.txt"))
        return data.decode("utf-8").splitlines() if data else []

    def shot(self, what):
        self.shot_count += 1
        path = os.path.join(self.setup.shots, f"{self.name}-{self.shot_count:02d}-{what}.png")
        subprocess.run(["import", "-window", "root", path], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)
        return path

    def kill_all(self):
        """Ends every Wine process of this case: its launchers and engines."""
        marker = self.win(self.root).encode()
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    cmdline = f.read()
            except OSError:
                continue
            if marker in cmdline or self.root.encode() in cmdline:
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except OSError:
                    pass
        for run in self.runs:
            try:
                run["proc"].wait(10)
            except subprocess.TimeoutExpired:
                run["proc"].kill()
        # The wineserver closes a killed process's sockets a moment later.
        eventually("the killed organisms' ports closed", lambda: not busy_ports(), 15)


# --- the display -----------------------------------------------------------


def xdotool(*args):
    try:
        r = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20)
    except subprocess.TimeoutExpired:
        return []
    return r.stdout.split()


def windows_named(title):
    return xdotool("search", "--onlyvisible", "--name", f"^{re.escape(title)}$")


def wait_window(title, timeout=30):
    return eventually(f'a window "{title}"', lambda: windows_named(title), timeout)[-1]


def wait_no_window(title, timeout=15):
    eventually(f'no window "{title}"', lambda: not windows_named(title), timeout)


def stays(what, predicate, seconds):
    """predicate() holds for the whole time (a box that stays until answered)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        check(predicate(), f"no longer true: {what}")
        time.sleep(0.1)


def activate(wid):
    """Brings the window to the front with the keyboard focus, as a click on
    it would."""
    for _ in range(3):
        xdotool("windowactivate", wid)
        try:
            eventually("the window has the focus",
                       lambda: xdotool("getactivewindow") == [wid], 3, 0.1)
            break
        except Failure:
            xdotool("windowfocus", wid)
    time.sleep(0.2)


def key(wid, *keys):
    activate(wid)
    xdotool("key", "--clearmodifiers", *keys)


def answer(wid, *keys):
    """Answers a box and waits until it has gone."""
    key(wid, *keys)
    eventually("the box answered went away",
               lambda: wid not in xdotool("search", "--onlyvisible", "--name", "."), 10)


def type_text(text):
    """Types text; a letter the keyboard map lacks is given its own key press
    and a pause, so that Wine sees the map change that xdotool makes for it
    before the key arrives."""
    ascii_run = ""
    for c in text + "\0":
        if c != "\0" and ord(c) < 128:
            ascii_run += c
            continue
        if ascii_run:
            xdotool("type", "--delay", "60", ascii_run)
            ascii_run = ""
        if c != "\0":
            xdotool("key", "--delay", "200", f"U{ord(c):04X}")
            time.sleep(0.3)


def press_box(title="ZOREL", keys=("Return",), timeout=20):
    wid = wait_window(title, timeout)
    answer(wid, *keys)
    return wid


# The status window's buttons by their access keys, as their underlined
# letters show. (Where the row stands depends on how many lines the log
# path takes.)
ACCESS_KEYS = {"abrir": "alt+a", "manual": "alt+m", "reiniciar": "alt+r", "detener": "alt+d"}


def press_status(wid, which):
    key(wid, ACCESS_KEYS[which])


def click_close_box(wid):
    """Clicks the close box at the right end of the window manager's title
    bar (openbox's default theme: a bar of 21 pixels above the window)."""
    activate(wid)
    # xwininfo gives the window's place on the screen as it is (xdotool adds
    # the frame's offset to it once more).
    info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True,
                          timeout=10).stdout
    def field(name):
        return int(re.search(rf"{name}:\s*(-?\d+)", info).group(1))
    x = field("Absolute upper-left X") + field("Width") - 10
    y = field("Absolute upper-left Y") - 11
    xdotool("mousemove", str(x), str(y))
    time.sleep(0.2)
    xdotool("mousedown", "1")
    time.sleep(0.15)
    xdotool("mouseup", "1")


# --- the notification area ----------------------------------------------------
#
# On a plain X server Wine keeps the icons in a small window of its own,
# "Wine System Tray", shown while it holds any; ours is its first icon.

TRAY = "Wine System Tray"


def tray_icon_point(tray):
    """The middle of the first icon in Wine's area, on the screen."""
    xdotool("windowraise", tray)
    info = subprocess.run(["xwininfo", "-id", tray], capture_output=True, text=True,
                          timeout=10).stdout
    x = int(re.search(r"Absolute upper-left X:\s*(-?\d+)", info).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s*(-?\d+)", info).group(1))
    return x + 8, y + 8


def click_tray_icon(button):
    x, y = tray_icon_point(wait_window(TRAY))
    xdotool("mousemove", str(x), str(y))
    time.sleep(0.2)
    xdotool("click", str(button))


def clear_stale_icons():
    """An icon of a launcher killed by an earlier case stays in Wine's area
    until the pointer passes over it: explorer.exe then finds its window gone
    and drops it."""
    deadline = time.monotonic() + 20
    while windows_named(TRAY) and time.monotonic() < deadline:
        x, y = tray_icon_point(windows_named(TRAY)[-1])
        xdotool("mousemove", str(x), str(y))
        time.sleep(0.1)
        xdotool("mousemove", str(x + 1), str(y))
        time.sleep(0.2)
    check(not windows_named(TRAY), "Wine's notification area still holds icons of earlier runs")


def windows_of(program):
    """The visible X windows of a Wine program: its windows, menus and tips."""
    return set(xdotool("search", "--onlyvisible", "--classname", program))


def geometry(wid):
    info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True,
                          timeout=10).stdout
    return [int(re.search(rf"{name}:\s*(-?\d+)", info).group(1))
            for name in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]


# --- the cases ---------------------------------------------------------------


def check_log(case, port, engine_pid):
    data = read_if_exists(case.log)
    check(data is not None, "no zorel.log")
    check(crlf_only(data), "zorel.log has a line end other than CR LF")
    text = data.decode("utf-8")  # fails on anything but UTF-8
    lines = text.split("\r\n")
    check(re.fullmatch(r"ZOREL start \d{4}-\d\d-\d\d \d\d:\d\d:\d\d", lines[0]),
          f"log header: {lines[0]!r}")
    check(lines[1] == "python=" + case.win(os.path.join(case.root, "python", "python.exe")),
          f"log python line: {lines[1]!r}")
    check(lines[2] == "entry=" + case.win(os.path.join(case.root, "app", "sinterna", "web",
                                                       "bootstrap_desktop.py")),
          f"log entry line: {lines[2]!r}")
    check(lines[3] == f"port={port}", f"log port line: {lines[3]!r}")
    check(lines[4].startswith("state=" + case.win(os.path.join(case.local, "ZOREL", "data"))),
          f"log state line: {lines[4]!r}")
    check(lines[5] == "", "no empty line after the header")
    check(f"motor de prueba: arranca en el puerto {port}, año señalado" in lines,
          "the engine's standard output is not in the log")
    check("motor de prueba: aviso por la salida de errores" in lines,
          "the engine's standard error is not in the log")
    rule = "=" * 60
    check(rule in lines, "no banner in the log")
    b = lines.index(rule)
    check(lines[b:b + 6] == [rule, "  ZOREL Desktop", f"  -> http://localhost:{port}/",
                             "  Log: " + case.win(case.log),
                             "  Cierra esta ventana o Ctrl+C para detener.", rule],
          f"banner: {lines[b:b + 6]!r}")
    check(lines.index("motor de prueba: aviso por la salida de errores") > 5,
          "the engine's output stands before the header")
    pid = read_if_exists(case.pid_file)
    check(pid == f"{engine_pid}\r\n".encode(), f"zorel.pid holds {pid!r}, not {engine_pid}")


def check_engine_start(case, rec, port):
    root = case.win(case.root)
    engine = root + r"\app\sinterna"
    check(rec["args"] == [engine + r"\web\bootstrap_desktop.py"], f"engine args {rec['args']}")
    check(rec["cwd"] == root, f"engine working folder {rec['cwd']!r}")
    env = rec["env"]
    state = env.get("ZOREL_ESTADO_DIR", "")
    expected = {
        "PYTHONPATH": ";".join([engine] + [engine + "\\" + d for d in
                                           ("organelos", "audio", "web", "genoma", "campo",
                                            "diada")]),
        "PYTHONUNBUFFERED": "1",
        "PYTHONIOENCODING": "utf-8",
        "PYTHONUTF8": "1",
        "ZOREL_INSTALL_ROOT": root,
        "ZOREL_VOCES_CREADAS_DIR": state + r"\voces_creadas",
        "ZOREL_UI_PERFIL": "limpio",
        "ZOREL_BIND": "0.0.0.0",
        "QOR_PUERTO": str(port),
        "USERPROFILE": case.win(case.profile),
        "LOCALAPPDATA": case.win(case.local),
        "E2E_DIR": case.win(case.out),
    }
    for name, value in expected.items():
        check(env.get(name) == value, f"engine's {name} is {env.get(name)!r}, not {value!r}")
    check(state.startswith(case.win(os.path.join(case.local, "ZOREL", "data")) + "\\"),
          f"engine's ZOREL_ESTADO_DIR {state!r}")
    check(os.path.isdir(os.path.join(case.local, "ZOREL", "data", state.rsplit("\\", 1)[-1])),
          "the state folder was not created")
    # The settings file's keys come through the launcher's environment.
    check(env.get("ZOREL_PRUEBA") == USER_SETTING,
          f"the settings' own key reached the engine as {env.get('ZOREL_PRUEBA')!r}")


def one_engine(case):
    return eventually("the engine started", lambda: case.engines(), 30)[0]


def case_wizard(case):
    """First start: the wizard's answers reach organismo.env."""
    case.start()
    wid = wait_window("ZOREL — Primer arranque")
    time.sleep(0.5)
    case.shot("asistente")
    # The name entry has the focus; then the two lists and the button.
    key(wid, "ctrl+a")
    type_text("Lucía Pérez de Tal")
    key(wid, "Tab", "Down", "Tab", "Down", "Down", "Down", "Down")
    time.sleep(0.3)
    case.shot("asistente-respondido")
    key(wid, "Tab", "space")
    wait_window("ZOREL Desktop")
    settings = read_if_exists(os.path.join(case.config, "organismo.env"))
    check(settings is not None, "organismo.env was not written")
    check(crlf_only(settings), "organismo.env has a line end other than CR LF")
    text = settings.decode("utf-8")
    for line in ("QOR_ORGANISMO_NOMBRE=Lucía Pérez de", "QOR_ORGANISMO_LABEL=Lucía Pérez de",
                 "ZOREL_CARA_GENERO=femenino", "ZOREL_CARA_TONO=cafe",
                 "ZOREL_UI_PERFIL=limpio", "ZOREL_DISPLAY=desktop"):
        check(line in text.splitlines(), f"organismo.env lacks {line!r}:\n{text}")
    rec = one_engine(case)
    check(rec["env"].get("ZOREL_CARA_TONO") == "cafe", "the wizard's tone did not reach the engine")
    case.shot("panel")


def case_start_and_panel(case):
    """A normal start, then open, manual, restart and stop from the panel."""
    case.settle_profile()
    first = case.start(engine={"E2E_ENGINE_DELAY": "3"})
    wid = wait_window("ZOREL Desktop")
    time.sleep(0.5)
    case.shot("panel-preparando")
    rec = one_engine(case)
    port = int(rec["env"]["QOR_PUERTO"])
    check(port == 9100, f"the organism was given port {port}, not 9100")
    eventually("the browser opened", lambda: case.opened(), 20)
    time.sleep(1.0)
    check(case.opened() == [f"http://localhost:{port}/"],
          f"the browser was not opened exactly once: {case.opened()}")
    case.shot("panel-listo")
    check_engine_start(case, rec, port)
    check_log(case, port, rec["pid"])
    check(case.stderr(first) == b"", f"unexpected standard error: {case.stderr(first)!r}")

    press_status(wid, "abrir")
    eventually("the open button opened the page", lambda: len(case.opened()) == 2, 10)
    check(case.opened()[1] == f"http://localhost:{port}/", f"opened {case.opened()[1]!r}")
    press_status(wid, "manual")
    eventually("the manual opened", lambda: len(case.opened()) == 3, 10)
    check(case.opened()[2] == case.win(os.path.join(case.root, "docs",
                                                    "MANUAL_pagina_organismo_ZOREL.pdf")),
          f"the manual opened as {case.opened()[2]!r}")

    press_status(wid, "reiniciar")
    box = wait_window("ZOREL", 30)
    time.sleep(0.3)
    case.shot("reinicio-aviso")
    # The information box stays until the user answers it.
    stays("the restart's box is shown", lambda: windows_named("ZOREL"), 1.5)
    answer(box, "Return")
    check(case.finish(first) == 0, "the restarted launcher did not end with 0")
    second = eventually("a second engine", lambda: len(case.engines()) == 2 and case.engines(),
                        30)[1]
    check(second["pid"] != rec["pid"], "the restart started no new engine")
    wid = wait_window("ZOREL Desktop", 30)
    eventually("the new engine answers", lambda: organism_answers(port), 20)
    time.sleep(0.5)
    case.shot("panel-tras-reinicio")
    check(read_if_exists(case.pid_file) == f"{second['pid']}\r\n".encode(),
          "zorel.pid does not name the new engine")

    press_status(wid, "detener")
    box = wait_window("ZOREL", 15)
    time.sleep(0.3)
    case.shot("detener-pregunta")
    answer(box, "Return")  # "Sí"
    eventually("the organism stopped", lambda: not organism_answers(port), 20)
    wait_window("ZOREL", 20)
    time.sleep(0.3)
    case.shot("detener-cerrado")
    stays("the closing box is shown", lambda: windows_named("ZOREL"), 1.5)
    press_box()
    wait_no_window("ZOREL Desktop")
    eventually("the pid file removed", lambda: not os.path.exists(case.pid_file), 15)
    check(len(case.engines()) == 2, "an engine too many")


def case_hidden_and_second_start(case):
    """The close box hides the panel; a second start finds the organism."""
    case.settle_profile()
    first = case.start()
    wid = wait_window("ZOREL Desktop")
    rec = one_engine(case)
    port = int(rec["env"]["QOR_PUERTO"])
    eventually("the browser opened", lambda: case.opened(), 20)
    time.sleep(0.5)
    click_close_box(wid)
    wait_window("ZOREL", 10)
    time.sleep(0.3)
    case.shot("oculto-aviso")
    press_box()
    wait_no_window("ZOREL Desktop")
    case.shot("oculto")
    check(first["proc"].poll() is None, "the launcher ended when its panel was hidden")
    check(organism_answers(port, 3.0), "the organism stopped when the panel was hidden")
    log_before = read_if_exists(case.log)
    pid_before = read_if_exists(case.pid_file)

    # The second start asks the first launcher, the profile's owner, to show
    # its panel: that one comes back in front, the browser opens once more,
    # and the second start ends with 0 without a panel or icon of its own.
    second = case.start()
    check(case.finish(second, 20) == 0, "the second start did not end with 0")
    eventually("the browser opened again", lambda: len(case.opened()) == 2, 20)
    wid = wait_window("ZOREL Desktop", 20)
    eventually("the first panel in front", lambda: xdotool("getactivewindow") == [wid], 10)
    time.sleep(0.5)
    case.shot("panel-mostrado")
    check(len(windows_named("ZOREL Desktop")) == 1, "more than one panel")
    check(case.opened() == [f"http://localhost:{port}/"] * 2, f"opened {case.opened()}")
    time.sleep(1.0)
    check(len(case.engines()) == 1, "the second start started a second engine")
    check(read_if_exists(case.log) == log_before, "the second start touched zorel.log")
    check(read_if_exists(case.pid_file) == pid_before, "the second start touched zorel.pid")
    check(first["proc"].poll() is None, "the first launcher ended")

    # The organism ends by itself: the panel warns and its launcher reports
    # the engine's code.
    try:
        urllib.request.urlopen(f"http://127.0.0.1:{port}/e2e-salir/7", timeout=2).read()
    except OSError:
        pass
    deadline = time.monotonic() + 40
    while first["proc"].poll() is None and time.monotonic() < deadline:
        boxes = windows_named("ZOREL")
        if boxes:
            time.sleep(0.3)
            case.shot("aviso-final")
            answer(boxes[-1], "Return")
        time.sleep(0.3)
    check(case.finish(first, 5) == 7, "the hidden panel's launcher did not end with code 7")
    err = case.stderr(first)
    check(err.startswith("ERROR: ZOREL se detuvo con código 7.\r\nRevisa el log:\r\n".encode()),
          f"standard error {err!r}")
    check(crlf_only(err), "a line on standard error does not end with CR LF")


def case_tray(case):
    """The notification-area icon: there with the panel, its tip, a left
    click that brings the hidden panel back, its menu, whose last entry
    stops ZOREL; gone when the launcher ends."""
    clear_stale_icons()
    case.settle_profile()
    run = case.start()
    wid = wait_window("ZOREL Desktop")
    tray = wait_window(TRAY, 20)
    rec = one_engine(case)
    port = int(rec["env"]["QOR_PUERTO"])
    eventually("the browser opened", lambda: case.opened(), 20)
    # The tip, once the page answers (the panel's poll sets it).
    time.sleep(1.0)
    explorer_before = windows_of("explorer")
    x, y = tray_icon_point(tray)
    xdotool("mousemove", str(x), str(y))
    eventually("the icon's tip", lambda: windows_of("explorer") - explorer_before, 10)
    time.sleep(0.3)
    case.shot("bandeja-consejo")

    click_close_box(wid)
    wait_window("ZOREL", 10)
    time.sleep(0.3)
    case.shot("bandeja-oculto-aviso")
    press_box()
    wait_no_window("ZOREL Desktop")
    check(windows_named(TRAY), "the icon went with the hidden panel")

    # A left click brings the hidden panel back, in front.
    click_tray_icon(1)
    wid = wait_window("ZOREL Desktop", 10)
    eventually("the panel in front", lambda: xdotool("getactivewindow") == [wid], 10)
    time.sleep(0.3)
    case.shot("bandeja-panel")

    # A right click opens the menu; its last entry is "Detener ZOREL".
    before = windows_of("zorel")
    click_tray_icon(3)
    menu = eventually("the icon's menu", lambda: windows_of("zorel") - before, 10)
    time.sleep(0.3)
    case.shot("bandeja-menu")
    mx, my, mw, mh = geometry(sorted(menu)[-1])
    xdotool("mousemove", str(mx + mw // 2), str(my + mh - 10))
    time.sleep(0.2)
    xdotool("click", "1")
    box = wait_window("ZOREL", 15)
    time.sleep(0.3)
    case.shot("bandeja-detener-pregunta")
    answer(box, "Return")  # "Sí"
    eventually("the organism stopped", lambda: not organism_answers(port), 20)
    press_box()
    check(case.finish(run) == 0, "the launcher stopped from the icon did not end with 0")
    wait_no_window(TRAY)
    case.shot("bandeja-fin")


def case_background(case):
    """--background: 0, engine left running, one icon whose click shows the
    panel; again with it running: 0 at once."""
    clear_stale_icons()
    case.settle_profile()
    first = case.start("--background")
    check(case.finish(first, 60) == 0, "--background did not end with 0")
    rec = one_engine(case)
    port = int(rec["env"]["QOR_PUERTO"])
    check(organism_answers(port, 3.0), "the organism did not stay running")
    check(read_if_exists(case.pid_file) == f"{rec['pid']}\r\n".encode(),
          "zorel.pid was not left for the running organism")
    # The browser starts on its own after the launcher has asked for it.
    eventually("the browser opened", lambda: case.opened(), 10)
    check(case.opened() == [f"http://localhost:{port}/"], f"opened {case.opened()}")
    check_log(case, port, rec["pid"])
    log_before = read_if_exists(case.log)
    started = time.monotonic()
    again = case.start("--background")
    check(case.finish(again, 30) == 0, "--background with an organism running did not give 0")
    took = time.monotonic() - started
    check(took < 15, f"--background with an organism running took {took:.1f} s")
    time.sleep(1.0)
    case.shot("segundo-plano")
    check(not windows_named("ZOREL Desktop") and not windows_named("ZOREL"),
          "--background showed a window")
    check(len(case.engines()) == 1, "a second engine was started")
    check(read_if_exists(case.log) == log_before, "zorel.log was touched")
    check(len(case.opened()) == 1, "the browser was opened again")

    # What the first start left on the desktop: one icon, whose click shows
    # the panel.
    wait_window(TRAY, 20)
    click_tray_icon(1)
    wid = wait_window("ZOREL Desktop", 10)
    time.sleep(0.5)
    case.shot("segundo-plano-panel")
    check(windows_named("ZOREL Desktop") == [wid], "more than one panel")


def engine_processes(case):
    """The Linux ids of the processes that run this case's engine (Wine's
    Windows processes are Linux processes too)."""
    program = os.path.join(case.root, "python", "python.exe")
    marks = (case.win(program).lower().encode(), program.lower().encode())
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmdline = f.read().lower()
        except OSError:
            continue
        if any(mark in cmdline for mark in marks):
            found.append(int(pid))
    return found


def run_stop(case, what):
    """ZOREL.exe --stop: its exit code and how long it took. Without a
    console it shows nothing."""
    started = time.monotonic()
    run = case.start("--stop")
    code = case.finish(run, 40)
    took = time.monotonic() - started
    check(read_if_exists(run["stdout"]) == b"", f"{what}: --stop printed without a console")
    check(case.stderr(run) == b"", f"{what}: standard error {case.stderr(run)!r}")
    print(f"{what}: --stop gave {code} in {took:.1f} s")
    return code, took


def engine_process(case):
    """The engine's Linux id, once Wine shows its command line."""
    return eventually("the engine's process is seen", lambda: engine_processes(case), 10)[0]


def linux_process_gone(pid):
    """Gone, or a zombie whose end is only waiting to be collected."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            return f.read().rsplit(b")", 1)[1].split()[0] == b"Z"
    except OSError:
        return True


def check_stopped(case, port, engine):
    # Once Windows counts a process as ended, Wine's Linux process behind it
    # may still take a moment to go.
    eventually("the engine's process gone", lambda: linux_process_gone(engine), 5)
    check(not engine_processes(case), "an engine still runs")
    check(not os.path.exists(case.pid_file), "zorel.pid was left behind")
    check(not organism_answers(port), "the port still answers")


def case_stop(case):
    """--stop ends an organism started with --background; again gives 0."""
    case.settle_profile()
    check(case.finish(case.start("--background"), 60) == 0, "--background did not end with 0")
    rec = one_engine(case)
    port = int(rec["env"]["QOR_PUERTO"])
    check(organism_answers(port, 3.0), "the organism did not stay running")
    engine = engine_process(case)
    code, took = run_stop(case, "running")
    check(code == 0, f"--stop gave {code}")
    check(took < 20, f"--stop took {took:.1f} s")
    check_stopped(case, port, engine)
    code, _ = run_stop(case, "again")
    check(code == 0, f"a second --stop gave {code}")
    check(not windows_named("ZOREL Desktop") and not windows_named("ZOREL"), "--stop showed a window")


def case_stop_panels(case):
    """--stop while the owner's panel is hidden, after a second start brought
    it back and hid it again: it closes without a warning and its launcher
    ends with 0."""
    case.settle_profile()
    first = case.start()
    wid = wait_window("ZOREL Desktop")
    rec = one_engine(case)
    port = int(rec["env"]["QOR_PUERTO"])
    eventually("the organism answers", lambda: organism_answers(port), 20)
    engine = engine_process(case)
    click_close_box(wid)
    wait_window("ZOREL", 10)
    press_box()
    wait_no_window("ZOREL Desktop")
    second = case.start()
    check(case.finish(second, 20) == 0, "the second start did not end with 0")
    wid = wait_window("ZOREL Desktop", 20)
    time.sleep(0.5)
    case.shot("panel-mostrado")
    click_close_box(wid)
    wait_window("ZOREL", 10)
    press_box()
    wait_no_window("ZOREL Desktop")

    started = time.monotonic()
    stop = case.start("--stop")
    boxes = []
    while time.monotonic() - started < 40 and (stop["proc"].poll() is None or first["proc"].poll() is None):
        boxes += windows_named("ZOREL")
        time.sleep(0.1)
    took = time.monotonic() - started
    case.shot("tras-detener")
    check(not boxes, "a box was shown while stopping")
    check(case.finish(stop, 5) == 0, "--stop did not give 0")
    check(case.finish(first, 5) == 0, "the hidden panel's launcher did not end with 0")
    print(f"panel: --stop and its launcher ended in {took:.1f} s")
    check(case.stderr(first) == b"", f"standard error of the hidden panel {case.stderr(first)!r}")
    check(not windows_named("ZOREL Desktop"), "a panel is still shown")
    check_stopped(case, port, engine)


EXIT_CASES = [
    # (flags, engine's exit code, the report's first line)
    ((), "3", "ZOREL se detuvo con código 3."),
    (("--background",), "3", "ZOREL no pudo iniciar (código 3)."),
    # An access violation, as Windows shows it.
    (("--background",), "3221225477", "ZOREL no pudo iniciar (código 3221225477)."),
]


def case_engine_exit(case):
    """An engine that exits at once: warning, fatal box, its exit code."""
    case.settle_profile()
    for n, (flags, code, report) in enumerate(EXIT_CASES):
        where = f"{' '.join(flags) or 'no flags'}, code {code}"
        run = case.start(*flags, engine={"E2E_ENGINE_EXIT": code})
        if not flags:
            wait_window("ZOREL", 20)
            time.sleep(0.3)
            case.shot(f"{n}-aviso")
            check(windows_named("ZOREL"), f"{where}: the warning closed by itself")
            press_box()
        wait_window("ZOREL", 30)
        time.sleep(0.3)
        case.shot(f"{n}-error")
        stays(f"{where}: the error box is shown", lambda: windows_named("ZOREL"), 1.0)
        check(run["proc"].poll() is None, f"{where}: the launcher ended under its error box")
        press_box()
        got = case.finish(run)
        check(got == int(code), f"{where}: exit code {got}")
        err = case.stderr(run)
        expected = f"ERROR: {report}\r\nRevisa el log:\r\n{case.win(case.log)}\r\n"
        check(err == expected.encode(), f"{where}: standard error {err!r}")
        check(len(case.engines()) == n + 1, f"{where}: no engine was started")


def case_apply_install_selection(case):
    """--apply-install-selection with the installer's install_meta.json."""
    with open(os.path.join(case.root, "install_meta.json"), "w", encoding="utf-8") as f:
        json.dump({"nombre": "Ñandú Pérez", "genero": "femenino", "tono": "moreno",
                   "version": "2.1.0"}, f, ensure_ascii=False)
    run = case.start("--apply-install-selection")
    check(case.finish(run) == 0, "--apply-install-selection did not end with 0")
    settings = read_if_exists(os.path.join(case.config, "organismo.env"))
    check(settings is not None, "organismo.env was not written")
    check(crlf_only(settings), "organismo.env has a line end other than CR LF")
    lines = settings.decode("utf-8").splitlines()
    for line in ("QOR_ORGANISMO_NOMBRE=Ñandú Pérez", "QOR_ORGANISMO_LABEL=Ñandú Pérez",
                 "ZOREL_CARA_GENERO=femenino", "ZOREL_CARA_TONO=cafe"):
        check(line in lines, f"organismo.env lacks {line!r}")
    record = json.loads(read_text(os.path.join(case.ident, "installer_selection.json")))
    check(record == {"version": "2.1.0", "nombre": "Ñandú Pérez", "genero": "femenino",
                     "tono": "cafe"}, f"installer_selection.json: {record}")
    check(os.path.isfile(os.path.join(case.ident, "identity.json")), "no identity.json")
    check(case.engines() == [], "an engine was started")
    check(not os.path.exists(case.log), "zorel.log was written")
    check(windows_named("ZOREL Desktop") == [], "a window was shown")


CASES = {
    "wizard": case_wizard,
    "start_and_panel": case_start_and_panel,
    "hidden_and_second_start": case_hidden_and_second_start,
    "tray": case_tray,
    "background": case_background,
    "engine_exit": case_engine_exit,
    "apply_install_selection": case_apply_install_selection,
    "stop": case_stop,
    "stop_panels": case_stop_panels,
}


def main():
    build, name = sys.argv[1], sys.argv[2]
    if not os.environ.get("DISPLAY"):
        print("skipped: no display")
        return SKIP
    setup = Setup(build)
    try:
        setup.prepare_prefix()
    except Failure as e:
        print(f"FAILED {name}: {e}")
        return 1
    try:
        eventually("the port band free", lambda: not busy_ports(), 15)
    except Failure:
        print(f"an organism answers on {busy_ports()}: these runs need the port band free")
        return 1
    case = Case(setup, name)
    started = time.monotonic()
    try:
        CASES[name](case)
    except Failure as e:
        case.shot("fallo")
        print(f"FAILED {name}: {e}")
        print(traceback.format_exc())
        for run in case.runs:
            for stream in ("stdout", "stderr"):
                print(f"--- {os.path.basename(run[stream])}:\n{read_if_exists(run[stream])!r}")
        return 1
    finally:
        case.kill_all()
    print(f"passed {name} in {time.monotonic() - started:.1f} s; screenshots: {setup.shots}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
