"""Demo organism engine: a small animalito served as a local web page.

The launcher runs this script with the embedded interpreter, the install root
as the working folder and its prepared environment. Only the standard library
is used, so that any Python 3 can stand in for the embedded one.

What it reads from the environment:

  QOR_PUERTO            port to serve (default 9100)
  ZOREL_BIND            address to listen on (default "0.0.0.0"; empty = all)
  ZOREL_RESERVE_PORTS   extra ports to leave alone, comma separated
  QOR_ORGANISMO_NOMBRE  the organism's name (else QOR_ORGANISMO_LABEL,
                        else "Animalito")
  QOR_ORGANISMO_ID      the organism id shown by /estado (else null)
  ZOREL_CARA_GENERO     "femenino" or "masculino"
  ZOREL_CARA_TONO       blanco, celeste, rosado, amarillo, cafe, negro
  ZOREL_ESTADO_DIR      state folder; the visit counter lives in visitas.json
                        there (without it the count is kept in memory)
  ZOREL_INSTALL_ROOT    install root holding docs/ (else the working folder)
  USERPROFILE / home    the identity folder .zorel, for desktop_port.json

When the requested port is taken, the next free port of the band 9100..9199
is served instead (wrapping around inside the band, never 9101 or 9120), and
the port really served is recorded in {profile}/.zorel/desktop_port.json so
that the launcher follows it.

Hooks for the launcher's integration tests (all optional):

  DEMO_EXIT_CODE=N     print one line on stderr and exit with N without
                       serving; when DEMO_START_DELAY is also set, the delay
                       is waited first (a crash some time after the start)
  DEMO_START_DELAY=S   wait S seconds (a fraction is fine) before listening
  DEMO_SILENT=1        run but never listen; sleep until signalled
  DEMO_ENV_DUMP=path   write the whole environment as one JSON object, plus
                       the keys "cwd" and "argv", to path (atomically) before
                       anything else happens
  DEMO_NO_STICKY=1     never write desktop_port.json, even after moving
  DEMO_IGNORE_TERM=1   ignore SIGTERM (an engine that must be killed)

SIGTERM, SIGINT and SIGHUP end the engine promptly with exit code 0
(SIGTERM not with DEMO_IGNORE_TERM).
"""

import errno
import html
import json
import os
import signal
import socket
import socketserver
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DEFAULT_PORT = 9100
PORT_BAND_START = 9100
PORT_BAND_SPAN = 100
RESERVED_PORTS = frozenset({9101, 9120})
MANUAL_NAME = "MANUAL_pagina_organismo_ZOREL.pdf"
MANUAL_URL = "/docs/" + MANUAL_NAME
DEFAULT_NOMBRE = "Animalito"

# Skin tones and the colours the face is painted with: (skin, cheeks, hair,
# mouth). The darkest skin gets a light mouth so that the smile still shows.
TONE_COLOURS = {
    "blanco": ("#f8e1cf", "#f2a5a0", "#6b4226", "#7a2e2e"),
    "celeste": ("#a9dcf2", "#7fb5e6", "#2f5d8a", "#7a2e2e"),
    "rosado": ("#f7bfd0", "#ee8fa9", "#8a3358", "#7a2e2e"),
    "amarillo": ("#f7dd7c", "#f0b25a", "#8a5a12", "#7a2e2e"),
    "cafe": ("#b07a52", "#c9605a", "#3b2414", "#4a1616"),
    "negro": ("#5b3a29", "#8c4a3c", "#1b110b", "#f0b0a8"),
}

NOT_FOUND_TEXT = "No encontrado: esta dirección no existe en el organismo.\n"
MANUAL_MISSING_TEXT = "El manual no está disponible en esta instalación.\n"


def say(line):
    """One line on standard output, flushed at once: it goes into zorel.log."""
    try:
        print(line, flush=True)
    except (OSError, ValueError):
        # Without an output stream there is nobody to tell.
        pass


def warn(line):
    try:
        print(line, file=sys.stderr, flush=True)
    except (OSError, ValueError):
        pass


def env_text(name):
    """The variable's value, or None when it is unset or empty."""
    value = os.environ.get(name)
    if value is None or value == "":
        return None
    return value


def normalize_tone(value):
    tone = (value or "").strip().lower() or "blanco"
    if tone == "moreno":
        tone = "cafe"
    return tone if tone in TONE_COLOURS else "blanco"


def organism_name():
    for key in ("QOR_ORGANISMO_NOMBRE", "QOR_ORGANISMO_LABEL"):
        value = env_text(key)
        if value is not None and value.strip():
            return value.strip()
    return DEFAULT_NOMBRE


def identity_dir():
    # USERPROFILE counts as given even when empty, like the launcher sees it:
    # the folder is then relative to the working folder.
    if "USERPROFILE" in os.environ:
        profile = os.environ["USERPROFILE"]
    else:
        profile = os.path.expanduser("~")
    return os.path.join(profile, ".zorel")


def install_root():
    return env_text("ZOREL_INSTALL_ROOT") or os.getcwd()


def write_json_atomically(path, value):
    """Write to a sibling .tmp file and move it over the target in one step,
    so that a reader never sees half a file."""
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as out:
        json.dump(value, out, indent=2, ensure_ascii=False)
        out.write("\n")
    os.replace(tmp, path)


def clean_text(value):
    """Environment text as valid UTF-8: bytes that did not decode come back
    as themselves and are then replaced by U+FFFD."""
    return value.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def dump_environment(path):
    record = {clean_text(k): clean_text(v) for k, v in os.environ.items()}
    record["cwd"] = clean_text(os.getcwd())
    record["argv"] = [clean_text(a) for a in sys.argv]
    write_json_atomically(path, record)


# ---------------------------------------------------------------------------
# Ports


def parse_int(text, default):
    try:
        return int(str(text).strip())
    except (TypeError, ValueError):
        return default


def reserved_ports():
    ports = set(RESERVED_PORTS)
    for item in (os.environ.get("ZOREL_RESERVE_PORTS") or "").replace(";", ",").split(","):
        port = parse_int(item, None)
        if port is not None:
            ports.add(port)
    return ports


def candidate_ports(requested):
    """The requested port, then the band from the port after it (or from the
    band's start when it lies outside), wrapping around inside the band.
    Reserved ports belong to other local services and are never taken, not
    even when they are asked for."""
    reserved = reserved_ports()
    if requested not in reserved:
        yield requested
    band_end = PORT_BAND_START + PORT_BAND_SPAN
    if PORT_BAND_START <= requested < band_end:
        first = requested + 1 - PORT_BAND_START
    else:
        first = 0
    for step in range(PORT_BAND_SPAN):
        port = PORT_BAND_START + (first + step) % PORT_BAND_SPAN
        if port != requested and port not in reserved:
            yield port


class OrganismServer(ThreadingHTTPServer):
    # Reusing the address lets a restarted engine listen at once while old
    # connections linger in TIME_WAIT; on Windows the same option would let
    # two servers share a port, so there the port is held exclusively.
    allow_reuse_address = os.name != "nt"
    allow_reuse_port = False
    daemon_threads = True

    def server_bind(self):
        if os.name == "nt" and hasattr(socket, "SO_EXCLUSIVEADDRUSE"):
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_EXCLUSIVEADDRUSE, 1)
        # The plain TCP bind: the HTTP server's own would also look up the
        # host's full name, which can stall the start on a machine whose name
        # service does not answer.
        socketserver.TCPServer.server_bind(self)
        self.server_name = self.server_address[0]
        self.server_port = self.server_address[1]

    def handle_error(self, request, client_address):
        # A browser that goes away in the middle of an answer is normal; one
        # line says so instead of a traceback in the log.
        exc = sys.exc_info()[1]
        if isinstance(exc, (ConnectionError, TimeoutError)):
            say(f"Conexión de {client_address[0]} cortada: {exc}")
        else:
            super().handle_error(request, client_address)


def address_in_use(exc):
    # Windows answers a taken port with WSAEADDRINUSE, or WSAEACCES when a
    # port is held exclusively by another program.
    return exc.errno in (errno.EADDRINUSE, errno.EACCES) or getattr(exc, "winerror", None) in (
        10048,
        10013,
    )


def bind_server(bind, requested):
    family = socket.AF_INET6 if ":" in bind else socket.AF_INET
    server_class = type("BoundServer", (OrganismServer,), {"address_family": family})
    last_error = None
    for port in candidate_ports(requested):
        if not 0 < port < 65536:
            continue
        try:
            return server_class((bind, port), OrganismHandler), port
        except OSError as exc:
            if not address_in_use(exc):
                raise
            last_error = exc
    raise last_error or OSError(errno.EADDRINUSE, "sin puertos libres en 9100-9199")


def read_sticky_port(path):
    try:
        with open(path, "r", encoding="utf-8-sig") as src:
            return parse_int(json.load(src).get("port"), None)
    except (OSError, ValueError, AttributeError):
        return None


def record_port(port, requested):
    """Tell the launcher which port is really served. After a move the file
    is always written; on the requested port only a file naming another port
    is corrected, since the launcher would otherwise follow a dead port."""
    if env_text("DEMO_NO_STICKY") == "1":
        return
    folder = identity_dir()
    path = os.path.join(folder, "desktop_port.json")
    if port == requested:
        if not os.path.isfile(path) or read_sticky_port(path) == port:
            return
    try:
        os.makedirs(folder, exist_ok=True)
        write_json_atomically(path, {"port": port})
        say(f"Puerto registrado en {path}: {port}")
    except OSError as exc:
        warn(f"No se pudo registrar el puerto en {path}: {exc}")


# ---------------------------------------------------------------------------
# Visits


class VisitCounter:
    """Counts page visits. With a state folder the count lives in visitas.json
    there and survives restarts; it is read afresh at every visit so that the
    file stays the one truth."""

    def __init__(self, state_dir):
        self.state_dir = state_dir
        self.path = os.path.join(state_dir, "visitas.json") if state_dir else None
        self.lock = threading.Lock()
        self.memory = 0

    def _read(self):
        try:
            with open(self.path, "r", encoding="utf-8-sig") as src:
                value = json.load(src).get("visitas", 0)
            return value if isinstance(value, int) and value >= 0 else 0
        except (OSError, ValueError, AttributeError):
            return self.memory

    def current(self):
        with self.lock:
            return self._read() if self.path else self.memory

    def visit(self):
        with self.lock:
            count = (self._read() if self.path else self.memory) + 1
            self.memory = count
            if self.path:
                try:
                    os.makedirs(self.state_dir, exist_ok=True)
                    write_json_atomically(self.path, {"visitas": count})
                except OSError as exc:
                    warn(f"No se pudo guardar {self.path}: {exc}")
            return count


# ---------------------------------------------------------------------------
# Page


def face_svg(tone, genero):
    skin, cheeks, hair, mouth = TONE_COLOURS[tone]
    parts = [
        '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 200" width="220" height="220"'
        ' role="img" aria-label="Cara del animalito">'
    ]
    if genero == "femenino":
        # Long hair behind the face, a fringe and a bow.
        parts.append(f'<path d="M30 110 Q26 30 100 28 Q174 30 170 110 L172 175 Q150 160 140 120'
                     f' L60 120 Q50 160 28 175 Z" fill="{hair}"/>')
    # Ears.
    parts.append(f'<circle cx="42" cy="108" r="16" fill="{skin}"/>')
    parts.append(f'<circle cx="158" cy="108" r="16" fill="{skin}"/>')
    # Face.
    parts.append(f'<circle cx="100" cy="108" r="62" fill="{skin}"/>')
    if genero == "femenino":
        parts.append(f'<path d="M42 92 Q52 44 100 44 Q148 44 158 92 Q130 70 100 76'
                     f' Q70 70 42 92 Z" fill="{hair}"/>')
        parts.append('<path d="M132 50 L150 38 L152 62 Z M132 50 L114 38 L112 62 Z" fill="#e64980"/>')
        parts.append('<circle cx="132" cy="50" r="6" fill="#c2255c"/>')
    else:
        # Short hair with a little tuft on top.
        parts.append(f'<path d="M44 90 Q48 46 100 44 Q152 46 156 90 Q138 66 100 66'
                     f' Q62 66 44 90 Z" fill="{hair}"/>')
        parts.append(f'<path d="M92 48 Q96 22 112 26 Q100 32 104 48 Z" fill="{hair}"/>')
    # Eyes, with lashes for the female face.
    for cx in (76, 124):
        parts.append(f'<ellipse cx="{cx}" cy="106" rx="12" ry="14" fill="#ffffff"/>')
        parts.append(f'<circle cx="{cx + 2}" cy="108" r="7" fill="#2b2b2b"/>')
        parts.append(f'<circle cx="{cx + 4}" cy="105" r="2.5" fill="#ffffff"/>')
        if genero == "femenino":
            parts.append(f'<path d="M{cx - 12} 98 l-6 -5 M{cx} 92 l0 -7 M{cx + 12} 98 l6 -5"'
                         ' stroke="#2b2b2b" stroke-width="2.5" stroke-linecap="round"/>')
    # Cheeks and a smile.
    parts.append(f'<circle cx="62" cy="132" r="9" fill="{cheeks}" opacity="0.7"/>')
    parts.append(f'<circle cx="138" cy="132" r="9" fill="{cheeks}" opacity="0.7"/>')
    parts.append(f'<path d="M80 138 Q100 158 120 138" fill="none" stroke="{mouth}"'
                 ' stroke-width="4" stroke-linecap="round"/>')
    parts.append("</svg>")
    return "\n".join(parts)


def page_html(name, tone, genero, visits):
    nombre = html.escape(name)
    veces = "1 vez" if visits == 1 else f"{visits} veces"
    return f"""<!DOCTYPE html>
<html lang="es">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{nombre} · ZOREL</title>
<style>
body {{ font-family: sans-serif; background: #f4f1ea; color: #333; text-align: center; margin: 2em; }}
main {{ display: inline-block; background: #fff; border-radius: 16px; padding: 1.5em 2.5em;
        box-shadow: 0 2px 10px rgba(0, 0, 0, 0.1); }}
h1 {{ margin: 0.3em 0; }}
p {{ margin: 0.4em 0; }}
a {{ color: #1c7ed6; }}
</style>
</head>
<body>
<main>
{face_svg(tone, genero)}
<h1>¡Hola! Soy {nombre}</h1>
<p>Tu animalito está despierto y te saluda.</p>
<p class="visitas">Me has visitado {veces}.</p>
<p><a href="{MANUAL_URL}">Manual de la página del organismo</a></p>
</main>
</body>
</html>
"""


# ---------------------------------------------------------------------------
# HTTP


class OrganismHandler(BaseHTTPRequestHandler):
    server_version = "ZOREL-demo/1.0"
    protocol_version = "HTTP/1.0"

    def log_message(self, format, *args):
        # Every request is reported once, by send_response, on stdout.
        pass

    def send_response(self, code, message=None):
        say(f"{self.command} {self.path} {code}")
        super().send_response(code, message)

    def _send(self, code, content_type, body):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _text(self, code, text):
        self._send(code, "text/plain; charset=utf-8", text.encode("utf-8"))

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        state = self.server.organism
        if path == "/estado":
            body = {
                "vivo": True,
                "organismo": organism_name(),
                "organismo_id": env_text("QOR_ORGANISMO_ID"),
                "service": "zorel",
                "puerto": state["port"],
                "visitas": state["visits"].current(),
            }
            self._send(200, "application/json; charset=utf-8",
                       json.dumps(body, ensure_ascii=False).encode("utf-8"))
        elif path == "/":
            visits = state["visits"]
            visits = visits.visit() if self.command == "GET" else visits.current()
            page = page_html(organism_name(), normalize_tone(os.environ.get("ZOREL_CARA_TONO")),
                             (os.environ.get("ZOREL_CARA_GENERO") or "").strip().lower(), visits)
            self._send(200, "text/html; charset=utf-8", page.encode("utf-8"))
        elif path == MANUAL_URL:
            manual = os.path.join(install_root(), "docs", MANUAL_NAME)
            try:
                with open(manual, "rb") as src:
                    data = src.read()
            except OSError:
                self._text(404, MANUAL_MISSING_TEXT)
                return
            self._send(200, "application/pdf", data)
        else:
            self._text(404, NOT_FOUND_TEXT)

    def do_HEAD(self):
        self.do_GET()


# ---------------------------------------------------------------------------
# Main


def leave_on_signal(signum, frame):
    # Raised in the main thread, this unwinds whatever it is doing (waiting,
    # sleeping or serving) and the server is closed on the way out.
    raise SystemExit(0)


def install_signal_handlers():
    for name in ("SIGTERM", "SIGINT", "SIGHUP", "SIGBREAK"):
        sig = getattr(signal, name, None)
        if sig is None:
            continue
        if name == "SIGTERM" and env_text("DEMO_IGNORE_TERM") == "1":
            signal.signal(sig, signal.SIG_IGN)
        else:
            signal.signal(sig, leave_on_signal)


def sleep_until_signalled():
    while True:
        time.sleep(3600)


def main():
    try:
        sys.stdout.reconfigure(line_buffering=True)
        sys.stderr.reconfigure(line_buffering=True)
    except (AttributeError, ValueError):
        pass
    install_signal_handlers()

    dump_path = env_text("DEMO_ENV_DUMP")
    if dump_path:
        dump_environment(dump_path)

    delay = env_text("DEMO_START_DELAY")
    exit_code = env_text("DEMO_EXIT_CODE")
    if delay:
        try:
            seconds = max(0.0, float(delay))
        except ValueError:
            warn(f"DEMO_START_DELAY no es un número: {delay}")
        else:
            say(f"ZOREL demo: espera {seconds:g} s antes de empezar (DEMO_START_DELAY)")
            time.sleep(seconds)
    if exit_code is not None:
        code = parse_int(exit_code, 1)
        warn(f"ZOREL demo: termina con el código {code} sin servir (DEMO_EXIT_CODE)")
        return code
    if env_text("DEMO_SILENT") == "1":
        say("ZOREL demo: en silencio, sin escuchar ningún puerto (DEMO_SILENT)")
        sleep_until_signalled()

    bind = os.environ.get("ZOREL_BIND", "0.0.0.0")
    requested = parse_int(env_text("QOR_PUERTO") or DEFAULT_PORT, DEFAULT_PORT)
    state_dir = env_text("ZOREL_ESTADO_DIR")
    try:
        server, port = bind_server(bind, requested)
    except OSError as exc:
        warn(f"No se pudo escuchar en {bind or '*'}:{requested}: {exc}")
        return 1
    server.organism = {"port": port, "visits": VisitCounter(state_dir)}
    try:
        if port != requested:
            say(f"El puerto {requested} está ocupado; se usa {port}")
        record_port(port, requested)
        say(f"ZOREL demo escuchando en {bind or '*'}:{port} "
            f"(http://localhost:{port}/), estado: {state_dir or '(en memoria)'}")
        try:
            server.serve_forever(poll_interval=0.25)
        except SystemExit:
            say("ZOREL demo: detenido")
            raise
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
