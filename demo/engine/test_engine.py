"""Self-test of the demo organism engine.

Run by hand from anywhere:  python3 demo/engine/test_engine.py -v

Every engine is started in a temporary profile, state folder and install
root, on a free port above 9199, so that a launcher or organism running on
the machine is not disturbed. The test of a taken port necessarily lands in
the band 9100..9199 and is skipped when the band looks too busy.
"""

import contextlib
import importlib.util
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ENGINE = os.path.join(HERE, "bootstrap_desktop.py")
MANUAL_NAME = "MANUAL_pagina_organismo_ZOREL.pdf"
DEADLINE = 10.0

# No __pycache__ beside the engine in the source tree.
sys.dont_write_bytecode = True
module_info = importlib.util.spec_from_file_location("bootstrap_desktop", ENGINE)
engine = importlib.util.module_from_spec(module_info)
module_info.loader.exec_module(engine)


def wait_for(condition, what, deadline=DEADLINE):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def port_free(port):
    """Whether the engine could bind the port: like the engine, a port whose
    last connections linger in TIME_WAIT counts as free."""
    with socket.socket() as probe:
        if os.name != "nt":
            probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(("127.0.0.1", port))
        except OSError:
            return False
    return True


def listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def free_port_above_band():
    for port in range(9300, 9800):
        if port_free(port):
            return port
    raise unittest.SkipTest("no free port between 9300 and 9800")


def hold_port(port):
    """A listening socket that keeps the port taken."""
    sock = socket.socket()
    sock.bind(("127.0.0.1", port))
    sock.listen(1)
    return sock


def get(port, path):
    """(status, content type, body) of a GET on the engine."""
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=3) as answer:
            return answer.status, answer.headers.get("Content-Type"), answer.read()
    except urllib.error.HTTPError as err:
        return err.code, err.headers.get("Content-Type"), err.read()


class EngineRun:
    """One engine process in its own temporary profile, state folder and
    install root, with its output in a file."""

    def __init__(self, tmp, **env):
        self.tmp = tmp
        self.profile = os.path.join(tmp, "perfil")
        self.state = os.path.join(tmp, "estado")
        self.root = os.path.join(tmp, "raiz")
        os.makedirs(os.path.join(self.root, "docs"), exist_ok=True)
        self.env = {
            k: v for k, v in os.environ.items()
            if not k.startswith(("ZOREL_", "QOR_", "DEMO_"))
        }
        self.env.update(USERPROFILE=self.profile, ZOREL_ESTADO_DIR=self.state,
                        ZOREL_INSTALL_ROOT=self.root, ZOREL_BIND="127.0.0.1",
                        PYTHONUNBUFFERED="1", PYTHONIOENCODING="utf-8")
        self.env.update({k: str(v) for k, v in env.items()})
        self.output_path = os.path.join(tmp, "salida.txt")
        self.proc = None

    @property
    def sticky_file(self):
        return os.path.join(self.profile, ".zorel", "desktop_port.json")

    def start(self):
        with open(self.output_path, "wb") as out:
            self.proc = subprocess.Popen([sys.executable, ENGINE], cwd=self.root, env=self.env,
                                         stdout=out, stderr=subprocess.STDOUT)
        return self

    def output(self):
        with open(self.output_path, encoding="utf-8", errors="replace") as src:
            return src.read()

    def serving_port(self):
        """The port named by the start line, once the engine has printed it."""
        found = wait_for(lambda: re.search(r"escuchando en \S+:(\d+)", self.output()),
                         "the start line")
        return int(found.group(1))

    def wait_ready(self):
        port = self.serving_port()
        wait_for(lambda: self._answers(port), f"/estado on {port}")
        return port

    def _answers(self, port):
        try:
            return get(port, "/estado")[0] == 200
        except OSError:
            return False

    def stop(self, sig=signal.SIGTERM):
        self.proc.send_signal(sig)
        return self.proc.wait(timeout=DEADLINE)

    def close(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class EngineTestCase(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.tmp = self._tmp.name
        self.runs = []

    def tearDown(self):
        for run in self.runs:
            run.close()
        self._tmp.cleanup()

    def engine(self, **env):
        run = EngineRun(os.path.join(self.tmp, f"run{len(self.runs)}"), **env)
        self.runs.append(run)
        return run


class ServingTest(EngineTestCase):
    def test_status_page_manual_and_visits(self):
        port = free_port_above_band()
        run = self.engine(QOR_PUERTO=port, QOR_ORGANISMO_NOMBRE="<Ñandú & Cía>",
                          QOR_ORGANISMO_ID="ZOREL_ABCD", ZOREL_CARA_TONO="Moreno")
        with open(os.path.join(run.root, "docs", MANUAL_NAME), "wb") as pdf:
            pdf.write(b"%PDF-1.4 prueba")
        run.start()
        self.assertEqual(run.wait_ready(), port)

        status, ctype, body = get(port, "/estado")
        self.assertEqual(ctype, "application/json; charset=utf-8")
        estado = json.loads(body.decode("utf-8"))
        self.assertEqual(estado, {"vivo": True, "organismo": "<Ñandú & Cía>",
                                  "organismo_id": "ZOREL_ABCD", "service": "zorel",
                                  "puerto": port, "visitas": 0})

        for visit in (1, 2):
            status, ctype, body = get(port, "/")
            page = body.decode("utf-8")
            self.assertEqual((status, ctype), (200, "text/html; charset=utf-8"))
            self.assertIn("&lt;Ñandú &amp; Cía&gt;", page)
            self.assertNotIn("<Ñandú", page)
            self.assertIn(engine.TONE_COLOURS["cafe"][0], page)
            self.assertIn(f'href="{engine.MANUAL_URL}"', page)
        # The count lives in the state folder, and /estado reads the same count.
        with open(os.path.join(run.state, "visitas.json"), encoding="utf-8") as src:
            self.assertEqual(json.load(src), {"visitas": 2})
        self.assertEqual(json.loads(get(port, "/estado")[2])["visitas"], 2)

        self.assertEqual(get(port, engine.MANUAL_URL), (200, "application/pdf", b"%PDF-1.4 prueba"))
        status, ctype, body = get(port, "/otra")
        self.assertEqual((status, ctype), (404, "text/plain; charset=utf-8"))
        self.assertIn("No encontrado", body.decode("utf-8"))

        self.assertEqual(run.stop(), 0)
        self.assertFalse(os.path.exists(run.sticky_file),
                         "serving the requested port must not record a sticky port")
        lines = run.output().splitlines()
        for line in ("GET /estado 200", "GET / 200", f"GET {engine.MANUAL_URL} 200", "GET /otra 404"):
            self.assertIn(line, lines)

    def test_visits_survive_a_restart_through_the_state_folder(self):
        port = free_port_above_band()
        first = self.engine(QOR_PUERTO=port).start()
        first.wait_ready()
        get(port, "/")
        self.assertEqual(first.stop(), 0)
        again = self.engine(QOR_PUERTO=port)
        again.env["ZOREL_ESTADO_DIR"] = first.state
        again.start()
        self.assertEqual(again.wait_ready(), port)
        self.assertEqual(json.loads(get(port, "/estado")[2])["visitas"], 1)
        self.assertIn("Me has visitado 2 veces", get(port, "/")[2].decode("utf-8"))

    def test_missing_manual_is_404(self):
        port = free_port_above_band()
        run = self.engine(QOR_PUERTO=port).start()
        run.wait_ready()
        self.assertEqual(get(port, engine.MANUAL_URL)[0], 404)

    def test_every_stop_signal_ends_with_code_0(self):
        for name in ("SIGTERM", "SIGINT", "SIGHUP"):
            sig = getattr(signal, name, None)
            if sig is None:
                continue
            with self.subTest(signal=name):
                port = free_port_above_band()
                run = self.engine(QOR_PUERTO=port).start()
                run.wait_ready()
                self.assertEqual(run.stop(sig), 0)
                self.assertFalse(listening(port))


class PortMoveTest(EngineTestCase):
    def first_free_after(self, requested):
        """The port the engine should move to, worked out independently."""
        order = list(range(requested + 1, 9200)) + list(range(9100, requested))
        for port in order:
            if port not in (9101, 9120) and port_free(port):
                return port
        raise unittest.SkipTest("the band 9100..9199 is full")

    def test_taken_port_moves_within_the_band_and_is_recorded(self):
        # 9199 is taken, so the search wraps to the start of the band.
        if not port_free(9199):
            self.skipTest("9199 is busy on this machine")
        with contextlib.closing(hold_port(9199)):
            expected = self.first_free_after(9199)
            run = self.engine(QOR_PUERTO=9199).start()
            self.assertEqual(run.wait_ready(), expected)
            with open(run.sticky_file, encoding="utf-8") as src:
                self.assertEqual(json.load(src), {"port": expected})
            self.assertEqual(json.loads(get(expected, "/estado")[2])["puerto"], expected)
            self.assertEqual(run.stop(), 0)

    def test_no_sticky_hook_keeps_the_file_away(self):
        if not port_free(9199):
            self.skipTest("9199 is busy on this machine")
        with contextlib.closing(hold_port(9199)):
            run = self.engine(QOR_PUERTO=9199, DEMO_NO_STICKY=1).start()
            self.assertNotEqual(run.wait_ready(), 9199)
            self.assertFalse(os.path.exists(run.sticky_file))

    def test_stale_sticky_port_is_corrected_on_the_requested_port(self):
        port = free_port_above_band()
        run = self.engine(QOR_PUERTO=port)
        os.makedirs(os.path.dirname(run.sticky_file))
        with open(run.sticky_file, "w", encoding="utf-8") as out:
            json.dump({"port": 9155}, out)
        run.start()
        self.assertEqual(run.wait_ready(), port)
        with open(run.sticky_file, encoding="utf-8") as src:
            self.assertEqual(json.load(src), {"port": port})

    def test_candidate_order(self):
        cases = [
            (9199, [9199, 9100, 9102, 9103]),
            (9119, [9119, 9121, 9122]),
            (9300, [9300, 9100, 9102]),
            (9101, [9102, 9103]),  # a reserved port is never taken, even when asked for
        ]
        for requested, start in cases:
            with self.subTest(requested=requested):
                order = list(engine.candidate_ports(requested))
                self.assertEqual(order[:len(start)], start)
                self.assertNotIn(9101, order)
                self.assertNotIn(9120, order)
                self.assertEqual(len(order), len(set(order)))


class AppearanceTest(unittest.TestCase):
    def test_tones(self):
        cases = [("blanco", "blanco"), (" Celeste ", "celeste"), ("moreno", "cafe"),
                 ("CAFE", "cafe"), ("negro", "negro"), ("verde", "blanco"), ("", "blanco"),
                 (None, "blanco")]
        for value, tone in cases:
            with self.subTest(value=value):
                self.assertEqual(engine.normalize_tone(value), tone)

    def test_genders_draw_different_faces(self):
        femenino = engine.face_svg("rosado", "femenino")
        masculino = engine.face_svg("rosado", "masculino")
        self.assertNotEqual(femenino, masculino)
        for svg in (femenino, masculino):
            self.assertIn(engine.TONE_COLOURS["rosado"][0], svg)

    def test_every_tone_has_its_own_skin_colour(self):
        skins = {colours[0] for colours in engine.TONE_COLOURS.values()}
        self.assertEqual(len(skins), 6)


class HookTest(EngineTestCase):
    def test_exit_code_and_environment_dump(self):
        dump = os.path.join(self.tmp, "entorno.json")
        run = self.engine(DEMO_EXIT_CODE=7, DEMO_ENV_DUMP=dump, MARCA="ñandú").start()
        self.assertEqual(run.proc.wait(timeout=DEADLINE), 7)
        with open(dump, encoding="utf-8") as src:
            record = json.load(src)
        self.assertEqual(record["MARCA"], "ñandú")
        self.assertEqual(os.path.realpath(record["cwd"]), os.path.realpath(run.root))
        self.assertEqual(record["argv"], [ENGINE])
        self.assertFalse(os.path.exists(dump + ".tmp"))

    def test_silent_engine_never_listens_and_stops_cleanly(self):
        port = free_port_above_band()
        run = self.engine(QOR_PUERTO=port, DEMO_SILENT=1).start()
        wait_for(lambda: "DEMO_SILENT" in run.output(), "the silent line")
        self.assertFalse(listening(port))
        self.assertEqual(run.stop(), 0)

    def test_signal_during_start_delay_ends_with_code_0(self):
        port = free_port_above_band()
        run = self.engine(QOR_PUERTO=port, DEMO_START_DELAY=60).start()
        wait_for(lambda: "DEMO_START_DELAY" in run.output(), "the delay line")
        self.assertEqual(run.stop(), 0)
        self.assertFalse(listening(port))


if __name__ == "__main__":
    unittest.main()
