"""The installer and the uninstaller under Wine, silent and driven by keys.

Each case installs build-windows/ZOREL-Setup-<version>.exe for a user
profile "José Pérez" (USERPROFILE and LOCALAPPDATA handed over by
e2e_run.exe, as in e2e.py), into that profile's
AppData\\Local\\Programs\\ZOREL, checks what it left (files, install_meta.json
byte for byte, the Start-menu shortcuts read back through the shell, the
uninstall entry, nothing in HKLM, the appearance in organismo.env, the
organism running) and removes it again. The installed organism is our
stand-in engine (the installer's default payload).

    python3 installer.py BUILD_DIR CASE

Cases: "silent" (install, upgrade while the organism runs, an upgrade that
meets a held file, removal keeping and removing the user's data) and
"pages_96", "pages_120" (an install and a removal driven through every page
by keys at 96 and 120 dpi, a screenshot of each page in
installer-shots/). They share e2e.py's Wine prefix and need a display
(exit code 77 without one).
"""

import difflib
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from e2e import Failure, check, eventually, read_if_exists  # noqa: E402

SOURCE = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZOREL"
UNINSTALLER = "Desinstalar ZOREL.exe"
MANUAL = os.path.join("docs", "MANUAL_pagina_organismo_ZOREL.pdf")
NAME = "Ñandú Gárgola"


def organism_answers(port):
    """Whether an organism answers on port; anything else there (another
    program of this machine speaking something else) is no organism."""
    try:
        return e2e.organism_answers(port)
    except Exception:
        return False


def busy_ports():
    return [p for p in e2e.PORT_BAND if organism_answers(p)]


def project_version(build):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        m = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.+)$", f.read(), re.M)
    return m.group(1)


def meta_bytes(name, genero, tono, version):
    return (f'{{\r\n  "nombre": "{name}",\r\n  "genero": "{genero}",\r\n  "tono": "{tono}",'
            f'\r\n  "version": "{version}"\r\n}}\r\n').encode("utf-8")


class Installation:
    """One case's profile, its install folder and the runs of the installer."""

    def __init__(self, setup, name):
        self.setup = setup
        self.build = setup.build
        self.name = name
        self.version = project_version(self.build)
        self.setup_exe = os.path.join(self.build, f"ZOREL-Setup-{self.version}.exe")
        check(os.path.isfile(self.setup_exe),
              f"no {self.setup_exe}: build it with cmake --build {self.build} --target installer")
        self.dir = os.path.join(setup.base, "installer-" + name)
        shutil.rmtree(self.dir, ignore_errors=True)
        self.profile = os.path.join(self.dir, "José Pérez")
        self.local = os.path.join(self.profile, "AppData", "Local")
        self.out = os.path.join(self.dir, "out")
        self.instdir = os.path.join(self.local, "Programs", "ZOREL")
        self.config = os.path.join(self.profile, ".config", "zorel")
        self.ident = os.path.join(self.profile, ".zorel")
        self.data = os.path.join(self.local, "ZOREL")
        for d in (self.local, self.out):
            os.makedirs(d)
        self.shots = os.path.join(self.build, "installer-shots")
        os.makedirs(self.shots, exist_ok=True)
        for shot in glob.glob(os.path.join(self.shots, name + "-*.png")):
            os.remove(shot)
        self.shot_count = 0
        self.procs = []
        users = [u for u in glob.glob(os.path.join(setup.prefix, "drive_c", "users", "*"))
                 if os.path.basename(u) != "Public"]
        check(len(users) == 1, f"Wine users: {users}")
        self.start_menu = os.path.join(users[0], "AppData", "Roaming", "Microsoft", "Windows",
                                       "Start Menu", "Programs", "ZOREL")
        self.tasks = os.path.join(setup.prefix, "drive_c", "windows", "system32", "tasks")
        # What an earlier run left in the shared prefix.
        self.setup.wine("reg", "delete", UNINSTALL_KEY, "/f", timeout=60)
        shutil.rmtree(self.start_menu, ignore_errors=True)
        for task in self.logon_tasks():
            os.remove(task)

    def win(self, path):
        return e2e.windows_path(path)

    def env(self):
        env = dict(self.setup.env)
        env.update(E2E_USERPROFILE=self.win(self.profile), E2E_LOCALAPPDATA=self.win(self.local),
                   E2E_DIR=self.win(self.out), E2E_RAW_ARGS="1")
        return env

    def start(self, program, *args):
        """Starts a Windows program through e2e_run.exe with the profile;
        its arguments reach it as they are (NSIS reads its own command line)."""
        n = len(self.procs)
        code_file = os.path.join(self.out, f"run-{n}.code")
        run = e2e.start_recorded(self.build, code_file,
                                 self.win(program) if os.path.isabs(program) else program, args,
                                 self.env())
        self.procs.append(run)
        return run

    def finish(self, run, timeout=120):
        return e2e.finish_recorded(run, timeout, "still running")

    def run(self, program, *args, timeout=120):
        return self.finish(self.start(program, *args), timeout)

    # --- what the installation left -------------------------------------------

    def path(self, *parts):
        return os.path.join(self.instdir, *parts)

    def engines(self):
        found = []
        for name in os.listdir(self.out):
            if re.fullmatch(r"engine-\d+\.txt", name):
                rec = {"env": {}}
                with open(os.path.join(self.out, name), "rb") as f:
                    for line in f.read().decode("utf-8").splitlines():
                        key, _, value = line.partition("=")
                        if key == "env":
                            k, _, v = value.partition("=")
                            rec["env"][k.upper()] = v
                        else:
                            rec[key] = value
                found.append((os.path.getmtime(os.path.join(self.out, name)), rec))
        return [rec for _, rec in sorted(found, key=lambda x: x[0])]

    def running_organism(self, exclude=()):
        """The port of a started engine that answers (not one of exclude)."""
        def answering():
            for rec in reversed(self.engines()):
                # (A program started by hand, not by a launcher, has no port.)
                if rec["pid"] in exclude or "QOR_PUERTO" not in rec["env"]:
                    continue
                port = int(rec["env"]["QOR_PUERTO"])
                if organism_answers(port):
                    return rec
            return None
        try:
            return eventually("the installed organism answers", answering, 60)
        except Failure:
            # Another organism in the band (another test run's) is found
            # by the launcher instead of starting this one.
            raise Failure(f"the installed organism did not answer; ports answering: "
                          f"{busy_ports()}")

    def settings(self):
        data = read_if_exists(os.path.join(self.config, "organismo.env"))
        check(data is not None, "no organismo.env in the profile")
        return data.decode("utf-8").splitlines()

    def shortcut(self, name):
        """The shortcut's target, arguments, folder and icon, read by the shell."""
        lnk = os.path.join(self.start_menu, name + ".lnk")
        check(os.path.isfile(lnk), f"no shortcut {name}.lnk")
        out = os.path.join(self.out, "lnk.txt")
        code = self.setup.wine(os.path.join(self.build, "e2e_lnk.exe"), self.win(lnk),
                               self.win(out), timeout=60).returncode
        check(code == 0, f"e2e_lnk.exe could not read {name}.lnk")
        with open(out, "rb") as f:
            return dict(line.split("=", 1) for line in f.read().decode("utf-8").splitlines())

    def export(self, key):
        """The key as `reg export` writes it (UTF-16), or None when missing."""
        out = os.path.join(self.out, "export.reg")
        if os.path.exists(out):
            os.remove(out)
        self.setup.wine("reg", "export", key, self.win(out), "/y", timeout=120)
        data = read_if_exists(out)
        return data.decode("utf-16") if data else None

    def uninstall_entry(self):
        text = self.export(UNINSTALL_KEY)
        if text is None:
            return None
        values = {}
        for line in text.splitlines():
            m = re.fullmatch(r'"([^"]+)"=(?:"((?:[^"\\]|\\.)*)"|dword:([0-9a-f]{8}))', line)
            if m:
                values[m.group(1)] = (m.group(2).replace('\\"', '"').replace("\\\\", "\\")
                                      if m.group(2) is not None else int(m.group(3), 16))
        return values

    def hklm_software(self):
        """HKLM\\Software as the prefix's system.reg holds it, each key's time
        of change left out. The wineserver writes the file when it ends, so
        it is ended (and every program with it) and started again."""
        subprocess.run([e2e.WINESERVER, "-k"], env=self.setup.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run([e2e.WINESERVER, "-w"], env=self.setup.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
        with open(os.path.join(self.setup.prefix, "system.reg"), "rb") as f:
            lines = f.read().decode("utf-8", "replace").splitlines()
        # Keys without values are left out: Wine's own start makes and drops
        # a few such keys while it settles, and whatever an installer
        # writes carries values.
        kept, section, inside = [], [], False
        for line in lines + ["[end]"]:
            if line.startswith("["):
                if inside and any(l.strip() for l in section[1:]):
                    kept.extend(section)
                inside = line.startswith("[Software\\\\")
                section = [re.sub(r"\] \d+$", "]", line)]
            elif inside and not line.startswith("#time="):
                section.append(line)
        subprocess.run([e2e.WINESERVER, "-p"], env=self.setup.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        return kept

    def logon_tasks(self):
        return glob.glob(os.path.join(self.tasks, "ZOREL*"))

    def processes(self, marker):
        """Linux pids of the Wine processes whose command line holds marker."""
        found = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if marker.encode() in f.read():
                        found.append(int(pid))
            except OSError:
                pass
        return found

    def wait_uninstaller_gone(self):
        """The uninstaller runs on from a copy in the temporary folder."""
        eventually("the uninstaller's copy ended", lambda: not self.processes("~nsu"), 90)

    def kill_all(self):
        for marker in (self.win(self.dir), self.dir, "~nsu"):
            for pid in self.processes(marker):
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
        for run in self.procs:
            try:
                run["proc"].wait(10)
            except subprocess.TimeoutExpired:
                run["proc"].kill()
        eventually("the killed programs gone",
                   lambda: not self.processes(self.win(self.dir)) and not self.processes(self.dir),
                   15)

    def shot(self, what):
        self.shot_count += 1
        path = os.path.join(self.shots, f"{self.name}-{self.shot_count:02d}-{what}.png")
        subprocess.run(["import", "-window", "root", path], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)
        return path

    # --- checks shared by the cases ----------------------------------------------

    def check_installed(self, version, launcher_bytes):
        for rel in ("ZOREL.exe", os.path.join("python", "python.exe"),
                    os.path.join("app", "sinterna", "web", "bootstrap_desktop.py"),
                    os.path.join("app", "config", "organismo.env"),
                    os.path.join("app", "config", "organelos.yml"),
                    os.path.join("app", "config", "hardware.yml"), MANUAL, UNINSTALLER):
            check(os.path.isfile(self.path(rel)), f"not installed: {rel}")
        check(read_if_exists(self.path("ZOREL.exe")) == launcher_bytes,
              "the installed ZOREL.exe is not the one packed")
        exe = self.win(self.path("ZOREL.exe"))
        for name, args in (("ZOREL", ""), ("Detener ZOREL", "--stop")):
            lnk = self.shortcut(name)
            check(lnk["target"] == exe, f"{name}.lnk points at {lnk['target']!r}")
            check(lnk["arguments"] == args, f"{name}.lnk has arguments {lnk['arguments']!r}")
            check(lnk["folder"] == self.win(self.instdir), f"{name}.lnk starts in {lnk['folder']!r}")
            check(lnk["icon"] == exe + ",0", f"{name}.lnk has the icon {lnk['icon']!r}")
        manual = self.shortcut("Manual de ZOREL")
        check(manual["target"] == self.win(self.path(MANUAL)),
              f"the manual's shortcut points at {manual['target']!r}")
        entry = self.uninstall_entry()
        check(entry is not None, "no uninstall entry under HKCU")
        uninstaller = self.win(self.path(UNINSTALLER))
        expected = {
            "DisplayName": "ZOREL", "DisplayVersion": version, "Publisher": "ZOREL",
            "DisplayIcon": exe + ",0", "InstallLocation": self.win(self.instdir),
            "UninstallString": f'"{uninstaller}"', "QuietUninstallString": f'"{uninstaller}" /S',
            "NoModify": 1, "NoRepair": 1,
        }
        for key, value in expected.items():
            check(entry.get(key) == value, f"uninstall entry {key} = {entry.get(key)!r}")
        size = sum(os.path.getsize(os.path.join(d, f))
                   for d, _, files in os.walk(self.instdir) for f in files) // 1024
        check(abs(entry.get("EstimatedSize", -1) - size) <= 16,
              f"EstimatedSize {entry.get('EstimatedSize')} KB for {size} KB")

    def check_removed(self, data_kept):
        check(not os.path.exists(self.start_menu), "the Start-menu folder is still there")
        check(self.uninstall_entry() is None, "the uninstall entry is still there")
        check(not self.logon_tasks(), f"a logon task is left: {self.logon_tasks()}")
        # (By its process: another test run's organism may answer in the band.)
        check(not self.processes(self.win(self.path("python", "python.exe"))),
              "the installed engine still runs")
        for folder in (self.config, self.ident, self.data):
            check(os.path.isdir(folder) == data_kept,
                  f"{folder} {'was removed' if data_kept else 'is still there'}")


def signed_files_check(inst, files):
    """With the throwaway certificate of the build, every program is signed."""
    cert = os.path.join(inst.build, "throwaway-sign", "cert.pem")
    if not os.path.exists(cert):
        return
    for path in files:
        r = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", path],
                           capture_output=True, text=True, timeout=60)
        check(r.returncode == 0, f"{os.path.basename(path)} is not signed:\n{r.stdout}{r.stderr}")


def build_other_installer(inst, version, change=None, options=()):
    """An installer of another version whose ZOREL.exe differs from the
    build's, from the build's own staged files, for an upgrade; change(inst,
    stage) may alter those files, options go to makensis. Returns a function
    that waits for makensis and gives the installer's path and its
    ZOREL.exe's bytes, so that several are built while the case runs."""
    stage = os.path.join(inst.dir, "stage-" + version)
    shutil.copytree(os.path.join(inst.build, "installer-stage"), stage)
    with open(os.path.join(stage, "ZOREL.exe"), "ab") as f:
        f.write(b"\0otra version " + version.encode())
    if change:
        change(inst, stage)
    with open(os.path.join(inst.build, "installer-files.nsh"), encoding="utf-8") as f:
        files = f.read().replace(os.path.join(inst.build, "installer-stage"), stage)
    files_nsh = os.path.join(inst.dir, f"files-{version}.nsh")
    with open(files_nsh, "w", encoding="utf-8") as f:
        f.write(files)
    out = os.path.join(inst.dir, f"ZOREL-Setup-{version}.exe")
    major, minor, patch = version.split(".")
    build = subprocess.Popen(["makensis", "-V1", *options, f"-DVERSION={version}", f"-DVERSION_MAJOR={major}",
                    f"-DVERSION_MINOR={minor}", f"-DVERSION_PATCH={patch}", f"-DSTAGE={stage}",
                    f"-DFILES_NSH={files_nsh}", f"-DICON={os.path.join(inst.build, 'zorel.ico')}",
                    f"-DWELCOME_BITMAP={os.path.join(inst.build, 'installer-welcome.bmp')}",
                    f"-DOUTFILE={out}", os.path.join(SOURCE, "installer", "zorel.nsi")],
                   stdout=subprocess.DEVNULL)

    def built():
        check(build.wait(300) == 0, f"makensis failed for {version}")
        with open(os.path.join(stage, "ZOREL.exe"), "rb") as f:
            return out, f.read()
    return built


# --- the cases -------------------------------------------------------------------


def case_silent(inst):
    """Silent install, upgrade over the running organism, a held file, removal."""
    packed = read_if_exists(os.path.join(inst.build, "installer-stage", "ZOREL.exe"))
    # The other versions' installers are built while the first install runs.
    newer_built = build_other_installer(inst, "9.9.9")
    broken_built = build_other_installer(inst, "9.9.8", broken_engine)
    slow_built = build_other_installer(inst, "9.9.7", big_manual, ("-XSetCompress off",))
    hklm_before = inst.hklm_software()
    check(len(hklm_before) > 1000, "HKLM\\Software was not read from system.reg")
    started = time.monotonic()
    code = inst.run(inst.setup_exe, "/S", f'/NAME="{NAME}"', "/GENDER=Femenino", "/TONE=rosado",
                    "/AUTOSTART")
    print(f"silent install: {time.monotonic() - started:.1f} s")
    check(code == 0, f"the silent install ended with {code}")
    inst.check_installed(inst.version, packed)
    # The version resource of ZOREL.exe carries the same version.
    for key in ("FileVersion", "ProductVersion"):
        # (The value follows its name after padding to a 4-byte boundary.)
        check(re.search(re.escape(key.encode("utf-16-le")) + b"(?:\0\0)+" +
                        re.escape(f"{inst.version}\0".encode("utf-16-le")), packed),
              f"ZOREL.exe's {key} is not {inst.version}")
    meta = read_if_exists(inst.path("install_meta.json"))
    check(meta == meta_bytes(NAME, "femenino", "rosado", inst.version),
          f"install_meta.json holds {meta!r}")
    lines = inst.settings()
    for line in (f"QOR_ORGANISMO_NOMBRE={NAME}", f"QOR_ORGANISMO_LABEL={NAME}",
                 "ZOREL_CARA_GENERO=femenino", "ZOREL_CARA_TONO=rosado"):
        check(line in lines, f"organismo.env lacks {line!r}")
    eventually("the logon task of /AUTOSTART", inst.logon_tasks, 20)
    first = inst.running_organism()
    check(first["env"].get("ZOREL_CARA_TONO") == "rosado", "the engine did not get the tone")
    signed_files_check(inst, [inst.setup_exe, inst.path("ZOREL.exe"), inst.path(UNINSTALLER)])

    # The user's own things, which no upgrade or removal may touch.
    with open(os.path.join(inst.config, "organismo.env"), "ab") as f:
        f.write(f"ZOREL_PRUEBA={NAME}\r\n".encode())
    identity = read_if_exists(os.path.join(inst.ident, "identity.json"))
    check(identity is not None, "no identity.json after --apply-install-selection")
    state = os.path.join(inst.data, "data")
    os.makedirs(state, exist_ok=True)
    with open(os.path.join(state, "recuerdo.txt"), "w") as f:
        f.write("memoria")

    # An upgrade while the organism runs: the new ZOREL.exe replaces the
    # running one, the appearance chosen before stays, the organism runs again.
    newer, newer_launcher = newer_built()
    started = time.monotonic()
    code = inst.run(newer, "/S")
    print(f"silent upgrade over the running organism: {time.monotonic() - started:.1f} s")
    check(code == 0, f"the upgrade ended with {code}")
    inst.check_installed("9.9.9", newer_launcher)
    check(read_if_exists(inst.path("install_meta.json")) ==
          meta_bytes(NAME, "femenino", "rosado", "9.9.9"),
          "the upgrade did not keep the appearance chosen before")
    second = inst.running_organism(exclude=(first["pid"],))
    check(second["env"].get("ZOREL_CARA_TONO") == "rosado", "the tone was lost")
    check(read_if_exists(os.path.join(inst.ident, "identity.json")) == identity,
          "the upgrade changed identity.json")
    check(f"ZOREL_PRUEBA={NAME}" in inst.settings(), "the upgrade lost the user's own setting")
    check(os.path.isfile(os.path.join(state, "recuerdo.txt")), "the upgrade lost the state")
    check(inst.logon_tasks(), "the upgrade removed the logon task")
    check(not siblings(inst), f"the upgrade left {siblings(inst)} beside the installation")

    # A new version that does not start: the old one is put back, listed,
    # and running again. (Its launcher's report of the failed start is a
    # box, answered here as a user would.)
    broken, _ = broken_built()
    before = installed_files(inst)
    run = inst.start(broken, "/S")
    e2e.press_box("ZOREL", timeout=90)
    code = inst.finish(run)
    check(code == 2, f"the upgrade to a version that does not start ended with {code}, not 2")
    check(read_if_exists(inst.path("ZOREL.exe")) == newer_launcher, "no rollback of ZOREL.exe")
    check(installed_files(inst) == before, "the rollback changed the installed files")
    check(inst.uninstall_entry()["DisplayVersion"] == "9.9.9",
          f"the entry says {inst.uninstall_entry()['DisplayVersion']} after the rollback")
    check(not siblings(inst), f"the rollback left {siblings(inst)}")
    second = inst.running_organism(exclude=(first["pid"], second["pid"]))

    # An upgrade killed while it copies leaves the installation as it was,
    # listed, its organism running (it is stopped only once the new files
    # are all there).
    slow, _ = slow_built()
    run = inst.start(slow, "/S")
    parent = os.path.dirname(inst.instdir)
    eventually("the new files being copied",
               lambda: os.path.exists(os.path.join(parent, "ZOREL.nuevo", MANUAL)), 60, 0.01)
    for pid in inst.processes("ZOREL-Setup-9.9.7"):
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            if b"e2e_run" not in f.read():
                os.kill(pid, signal.SIGKILL)
    run["proc"].wait(60)
    check(installed_files(inst) == before, "the killed upgrade changed the installed files")
    check(read_if_exists(inst.path("ZOREL.exe")) == newer_launcher,
          "the killed upgrade replaced ZOREL.exe")
    check(inst.uninstall_entry()["DisplayVersion"] == "9.9.9", "the killed upgrade changed the entry")
    check(organism_answers(int(second["env"]["QOR_PUERTO"])),
          "the killed upgrade stopped the organism")
    shutil.rmtree(os.path.join(parent, "ZOREL.nuevo"))

    # A file the launcher's --stop does not know of stays held: a silent
    # upgrade then fails and replaces nothing.
    holder = subprocess.Popen([e2e.WINE, inst.path("python", "python.exe"), "x"],
                              env=dict(inst.env(), E2E_ENGINE_SILENT="1"),
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    inst.procs.append({"proc": holder, "code_file": ""})
    engines_before = len(inst.engines())
    eventually("the holder runs", lambda: len(inst.engines()) == engines_before + 1, 30)
    code = inst.run(inst.setup_exe, "/S")
    check(code == 2, f"an upgrade over a held file ended with {code}, not 2")
    check(read_if_exists(inst.path("ZOREL.exe")) == newer_launcher,
          "the failed upgrade replaced ZOREL.exe")
    # It stopped the organism to look, and started it again on giving up.
    check(not siblings(inst), f"the refused upgrade left {siblings(inst)}")
    third = inst.running_organism(exclude=(first["pid"], second["pid"]))
    # The uninstaller meets the same held file: it removes nothing, and the
    # entry, the shortcuts and the organism stay.
    installed = installed_files(inst)
    code = inst.run(inst.path(UNINSTALLER), "/S", f"_?={inst.win(inst.instdir)}")
    check(code == 2, f"an uninstall over a held file ended with {code}, not 2")
    left = installed_files(inst)
    check(left == installed, f"the refused uninstall removed {set(installed) - set(left)}")
    check(inst.uninstall_entry() is not None, "the refused uninstall removed the entry")
    check(os.path.isdir(inst.start_menu), "the refused uninstall removed the shortcuts")
    check(inst.logon_tasks(), "the refused uninstall removed the logon task")
    seen = [first["pid"], second["pid"], third["pid"]]
    seen.append(inst.running_organism(exclude=tuple(seen))["pid"])
    os.killpg(holder.pid, signal.SIGKILL)
    holder.wait(10)

    # The same with a file held open by another program (a viewer, a scan)
    # in each other part: the launcher, the organism's own files, the
    # manual. Nothing is replaced, and the organism runs again.
    for held in (("ZOREL.exe",), ("app", "sinterna", "web", "bootstrap_desktop.py"),
                 ("docs", "MANUAL_pagina_organismo_ZOREL.pdf")):
        holder = subprocess.Popen([e2e.WINE, os.path.join(inst.build, "e2e_hold.exe"),
                                   inst.win(inst.path(*held))],
                                  env=inst.env(), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  start_new_session=True)
        inst.procs.append({"proc": holder, "code_file": ""})
        check(holder.stdout.readline().strip() == b"held", f"{os.path.join(*held)} could not be held")
        code = inst.run(inst.setup_exe, "/S")
        check(code == 2, f"an upgrade over a held {os.path.join(*held)} ended with {code}, not 2")
        check(read_if_exists(inst.path("ZOREL.exe")) == newer_launcher,
              f"the upgrade over a held {os.path.join(*held)} replaced ZOREL.exe")
        check(not siblings(inst), f"the refused upgrade left {siblings(inst)}")
        seen.append(inst.running_organism(exclude=tuple(seen))["pid"])
        os.killpg(holder.pid, signal.SIGKILL)
        holder.wait(10)

    # One installation per user: installing into another folder moves it,
    # the organism and the logon start with it; and back again.
    other = os.path.join(inst.local, "Otra carpeta", "ZOREL")
    task_time = max(os.path.getmtime(t) for t in inst.logon_tasks())
    for there, away in ((other, inst.instdir), (inst.instdir, other)):
        code = inst.run(inst.setup_exe, "/S", f"/D={inst.win(there)}")
        check(code == 0, f"the move to {there} ended with {code}")
        check(os.path.isfile(os.path.join(there, "ZOREL.exe")), f"nothing installed in {there}")
        check(not os.path.exists(os.path.join(away, "ZOREL.exe")), f"{away} still installed")
        check(inst.uninstall_entry()["InstallLocation"] == inst.win(there),
              f"the entry names {inst.uninstall_entry()['InstallLocation']}")
        eventually("the organism running from the new folder", lambda: inst.processes(
            inst.win(os.path.join(there, "python", "python.exe"))), 30)
        check(not inst.processes(inst.win(os.path.join(away, "python", "python.exe"))),
              "the old folder's organism still runs")
        # The task is registered again for the new folder. (Wine's scheduler
        # keeps no action in its task files, so only that it was written
        # anew shows here; its service writes the file a moment later.)
        eventually("the logon task registered again", lambda: [
            t for t in inst.logon_tasks() if os.path.getmtime(t) > task_time], 20)
        task_time = max(os.path.getmtime(t) for t in inst.logon_tasks())
    inst.check_installed(inst.version, packed)

    # Removal as Settings › Apps runs it, quietly: the organism stops, the
    # logon task and every installed file go; the user's file and data stay.
    with open(inst.path("mis notas.txt"), "w") as f:
        f.write("mías")
    quiet = inst.uninstall_entry()["QuietUninstallString"]
    program, args = re.fullmatch(r'"([^"]+)" (.*)', quiet).groups()
    started = time.monotonic()
    code = inst.run(program, args)
    check(code == 0, f"the uninstaller ended with {code}")
    inst.wait_uninstaller_gone()
    print(f"silent removal: {time.monotonic() - started:.1f} s")
    check(os.listdir(inst.instdir) == ["mis notas.txt"],
          f"the install folder holds {os.listdir(inst.instdir)}")
    inst.check_removed(data_kept=True)
    check(f"ZOREL_PRUEBA={NAME}" in inst.settings(), "the removal touched the settings")
    check(os.path.isfile(os.path.join(state, "recuerdo.txt")), "the removal lost the state")

    # Folders no installation may take, and names no page would accept:
    # each refused with 2 before anything is written.
    settings_before = read_if_exists(os.path.join(inst.config, "organismo.env"))
    identity_before = read_if_exists(os.path.join(inst.ident, "identity.json"))
    percent = os.path.join(inst.local, "Apps %TEMP%", "ZOREL")
    refused = [
        ("a folder of the user's own files", inst.instdir, ()),
        ("the data folder", inst.data, ()),
        ("inside the data folder", os.path.join(inst.data, "programa"), ()),
        ("the profile, which holds the data", inst.profile, ()),
        ("a folder with %", percent, ()),
        ("a blank name", os.path.join(inst.local, "nuevo"), ('/NAME="   "',)),
        ("a name of 15 characters", os.path.join(inst.local, "nuevo"),
         ("/NAME=Abcdefghijklmn\U0001F600",)),
    ]
    for what, folder, extra in refused:
        code = inst.run(inst.setup_exe, "/S", "/NOSTART", *extra, f"/D={inst.win(folder)}")
        check(code == 2, f"{what}: the install ended with {code}, not 2")
        check(not os.path.exists(os.path.join(folder, "ZOREL.exe")), f"{what}: installed")
        check(not os.path.exists(os.path.join(folder, UNINSTALLER)), f"{what}: an uninstaller")
        check(inst.uninstall_entry() is None, f"{what}: an uninstall entry")
    check(not os.path.exists(os.path.join(inst.local, "nuevo")), "a refused name made its folder")

    # A reinstall after the removal finds the creature the removal kept:
    # silently and without /NAME, /GENDER, /TONE, nothing of it changes.
    os.remove(inst.path("mis notas.txt"))
    code = inst.run(inst.setup_exe, "/S", "/NOSTART")
    check(code == 0, f"the reinstall ended with {code}")
    check(read_if_exists(inst.path("install_meta.json")) ==
          meta_bytes(NAME, "femenino", "rosado", inst.version),
          f"the reinstall chose {read_if_exists(inst.path('install_meta.json'))!r}")
    check(read_if_exists(os.path.join(inst.config, "organismo.env")) == settings_before,
          "the reinstall changed organismo.env")
    check(read_if_exists(os.path.join(inst.ident, "identity.json")) == identity_before,
          "the reinstall changed identity.json")
    code = inst.run(inst.path(UNINSTALLER), "/S", f"_?={inst.win(inst.instdir)}")
    check(code == 0, f"the second removal ended with {code}")
    os.remove(inst.path(UNINSTALLER))

    # Again, with /D= (blanks and accents in it), the logon start and no
    # start; then removed with the user's data, run in place to give its
    # exit code.
    # Fourteen characters, eight of them beyond the BMP (22 UTF-16 units):
    # the installer takes them all, and so does the launcher.
    ana = "C:\\Ana" + "\U0001F600" * 8
    code = inst.run(inst.setup_exe, "/S", "/NOSTART", "/AUTOSTART", f"/NAME={ana}",
                    "/GENDER=masculino", "/TONE=blanco", f"/D={inst.win(inst.instdir)}")
    check(code == 0, f"the second install ended with {code}")
    check(os.path.isfile(inst.path("ZOREL.exe")), "/D= was not followed")
    check(read_if_exists(inst.path("install_meta.json")) ==
          meta_bytes(ana.replace("\\", "\\\\"), "masculino", "blanco", inst.version),
          f"install_meta.json holds {read_if_exists(inst.path('install_meta.json'))!r}")
    check(f"QOR_ORGANISMO_NOMBRE={ana}" in inst.settings(), "the name with a backslash was lost")
    time.sleep(1.0)
    check(not inst.processes(inst.win(inst.path("python", "python.exe"))),
          "/NOSTART started the organism")
    eventually("the logon task of /AUTOSTART", inst.logon_tasks, 20)
    # An older version let the install folder be the data folder itself: an
    # installation there, with the user's own file beside it, is removed
    # with the user's data, and the user's file stays. With ZOREL.exe gone
    # already, the uninstaller's own copy of the launcher removes the logon
    # task.
    with open(inst.path("mis notas.txt"), "w") as f:
        f.write("mías")
    for name in os.listdir(inst.instdir):
        os.rename(inst.path(name), os.path.join(inst.data, name))
    os.remove(os.path.join(inst.data, "ZOREL.exe"))
    code = inst.run(os.path.join(inst.data, UNINSTALLER), "/S", "/DELETEDATA",
                    f"_?={inst.win(inst.data)}")
    check(code == 0, f"the uninstaller with /DELETEDATA ended with {code}")
    check(read_if_exists(os.path.join(inst.data, "mis notas.txt")) == "mías".encode(),
          "the data step took the user's file beside the program")
    check(UNINSTALLER in os.listdir(inst.data), "the uninstaller run in place is gone")
    check(not os.path.exists(os.path.join(inst.data, "python")), "the program's files stay")
    check(not os.path.exists(inst.config) and not os.path.exists(inst.ident),
          "the data step kept the settings or the identity")
    shutil.rmtree(inst.data)
    inst.check_removed(data_kept=False)

    # Options it does not know end a silent run with 2, before anything.
    code = inst.run(inst.setup_exe, "/S", "/TONE=verde")
    check(code == 2, f"/TONE=verde ended with {code}")
    check(not os.path.exists(inst.path("ZOREL.exe")), "/TONE=verde installed something")

    # Nothing of all this went to HKLM.
    after = inst.hklm_software()
    check(after == hklm_before, "HKLM\\Software changed:\n" + "\n".join(
        difflib.unified_diff(hklm_before, after, lineterm="", n=1)))


def siblings(inst):
    """What lies beside the install folder: an upgrade's new and old parts
    must not stay there."""
    return sorted(n for n in os.listdir(os.path.dirname(inst.instdir)) if n != "ZOREL")


def installed_files(inst):
    return sorted(os.path.relpath(os.path.join(d, f), inst.instdir)
                  for d, _, fs in os.walk(inst.instdir) for f in fs)


def broken_engine(inst, stage):
    """A new version whose engine ends at once (with 1: a program of ours
    that wants other arguments stands in for it)."""
    shutil.copyfile(os.path.join(inst.build, "e2e_lnk.exe"),
                    os.path.join(stage, "python", "python.exe"))


def big_manual(inst, stage):
    """A new version with a manual so big that copying it takes a moment,
    packed without compression so that building it takes none."""
    with open(os.path.join(stage, MANUAL), "ab") as f:
        f.truncate(160 * 1024 * 1024)


def set_dpi(setup, dpi):
    setup.wine("reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
               "/d", str(dpi), "/f", timeout=60)


def side_image_shown(wid):
    """The welcome and finish pages have the tall picture at their left, a
    light sky below the creature: a point low in the window's left edge
    that is clearly bluer than it is red tells them from the others, whose
    background is grey or white there."""
    info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True,
                          timeout=10).stdout
    x = int(re.search(r"Absolute upper-left X:\s*(-?\d+)", info).group(1)) + 20
    y = int(re.search(r"Absolute upper-left Y:\s*(-?\d+)", info).group(1)) + 250
    pixel = subprocess.run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-format",
                            "%[hex:p{0,0}]", "info:"], capture_output=True, text=True,
                           timeout=30).stdout.strip()
    # Two or four hex digits a channel, as ImageMagick's depth gives them
    # (with alpha after them where the picture has it).
    width = 4 if len(pixel) >= 12 else 2
    if len(pixel) < 3 * width:
        return False
    red, blue = int(pixel[0:2], 16), int(pixel[2 * width:2 * width + 2], 16)
    return blue - red >= 0x30


def wait_finish_page(wid):
    eventually("the finish page", lambda: side_image_shown(wid), 90, 0.3)


def page(inst, what, wid):
    time.sleep(0.6)
    inst.shot(what)
    return wid


def press(wid, *keys):
    e2e.key(wid, *keys)
    time.sleep(0.4)


def case_pages(inst, dpi):
    """An install and a removal driven through every page by keys."""
    set_dpi(inst.setup, dpi)
    try:
        run_pages(inst, dpi)
    finally:
        set_dpi(inst.setup, 96)


def run_pages(inst, dpi):
    keep_data = dpi == 96
    open_now = dpi == 96
    inst.start(inst.setup_exe)
    title = "Instalación de ZOREL"
    wid = e2e.wait_window(title, 60)
    eventually("the welcome page", lambda: side_image_shown(wid), 30, 0.3)
    page(inst, "bienvenida", wid)
    if dpi != 96:
        # One installer at a time: a second one, silent, ends with 2 at once.
        code = inst.run(inst.setup_exe, "/S", timeout=60)
        check(code == 2, f"a second installer beside the first ended with {code}")
        check(not os.path.exists(inst.instdir), "the second installer installed something")
    press(wid, "Return")
    page(inst, "aspecto", wid)
    if dpi != 96:
        # A blank name is refused with a box, and the page stays.
        press(wid, "ctrl+a")
        e2e.type_text("   ")
        press(wid, "Return")
        boxes = eventually("the blank name's box",
                           lambda: [w for w in e2e.windows_named(title) if w != wid], 15)
        page(inst, "nombre-vacio", wid)
        e2e.answer(boxes[-1], "Return")
    # The name has the focus; then the gender and the tone.
    press(wid, "ctrl+a")
    e2e.type_text("Lucía")
    press(wid, "Tab", "Down", "Tab", "Down", "Down", "Down", "Down")
    page(inst, "aspecto-elegido", wid)
    press(wid, "Return")
    page(inst, "carpeta", wid)
    e2e.key(wid, "Return")
    time.sleep(0.3)
    inst.shot("progreso")
    # The finish page: "Abrir ZOREL ahora" (ticked) has the focus, then
    # "Iniciar ZOREL al entrar en Windows" (not ticked).
    wait_finish_page(wid)
    page(inst, "final", wid)
    if not open_now:
        press(wid, "space")
    press(wid, "Tab", "space")
    page(inst, "final-elegido", wid)
    press(wid, "Return")
    eventually("the installer ended", lambda: not e2e.windows_named(title), 30)
    check(read_if_exists(inst.path("install_meta.json")) ==
          meta_bytes("Lucía", "femenino", "cafe", inst.version),
          f"install_meta.json holds {read_if_exists(inst.path('install_meta.json'))!r}")
    lines = inst.settings()
    for line in ("QOR_ORGANISMO_NOMBRE=Lucía", "ZOREL_CARA_GENERO=femenino",
                 "ZOREL_CARA_TONO=cafe"):
        check(line in lines, f"organismo.env lacks {line!r}")
    # Wine's scheduler service writes the task's file a moment later.
    eventually("the ticked logon start's task", inst.logon_tasks, 20)
    rec = inst.running_organism()
    check(rec["env"].get("ZOREL_CARA_TONO") == "cafe", "the engine did not get the tone")
    if open_now:
        # A plain start: the panel and the page.
        e2e.wait_window("ZOREL Desktop", 30)
        eventually("the browser opened", lambda: os.path.exists(os.path.join(inst.out,
                                                                             "opened.txt")), 30)
        page(inst, "panel", None)
    else:
        time.sleep(2)
        check(not e2e.windows_named("ZOREL Desktop"), "--background showed the panel")

    inst.start(inst.path(UNINSTALLER))
    title = "Desinstalación de ZOREL"
    wid = e2e.wait_window(title, 60)
    page(inst, "desinstalar-datos", wid)
    if not keep_data:
        # From "Siguiente", Tab reaches "Cancelar" and then the box.
        press(wid, "Tab", "Tab", "space")
        page(inst, "desinstalar-datos-marcado", wid)
    press(wid, "Return")
    page(inst, "desinstalar-confirmar", wid)
    e2e.key(wid, "Return")
    time.sleep(0.3)
    inst.shot("desinstalar-progreso")
    wait_finish_page(wid)
    page(inst, "desinstalar-final", wid)
    press(wid, "Return")
    eventually("the uninstaller ended", lambda: not e2e.windows_named(title), 30)
    inst.wait_uninstaller_gone()
    check(not os.path.exists(inst.instdir), "the install folder is still there")
    check(not e2e.windows_named("ZOREL Desktop"), "the panel is still open")
    inst.check_removed(data_kept=keep_data)


CASES = {
    "silent": case_silent,
    "pages_96": lambda inst: case_pages(inst, 96),
    "pages_120": lambda inst: case_pages(inst, 120),
}


def main():
    build, name = sys.argv[1], sys.argv[2]
    if not os.environ.get("DISPLAY"):
        print("skipped: no display")
        return e2e.SKIP
    setup = e2e.Setup(build)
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
    started = time.monotonic()
    inst = None
    try:
        inst = Installation(setup, name)
        CASES[name](inst)
    except (Failure, subprocess.SubprocessError) as e:
        if inst:
            inst.shot("fallo")
        print(f"FAILED {name}: {e}")
        print(traceback.format_exc())
        return 1
    finally:
        if inst:
            inst.kill_all()
    print(f"passed {name} in {time.monotonic() - started:.1f} s; screenshots: "
          f"{os.path.join(setup.build, 'installer-shots')}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
