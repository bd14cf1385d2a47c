"""Writes the demo organism's manual, a small PDF, with the standard library.

Usage: make_manual.py OUTPUT.pdf

The PDF is written object by object with a cross-reference table of exact
byte offsets. The text uses the standard Helvetica fonts in WinAnsiEncoding,
which agrees with Latin-1 for the printable characters used here (Spanish
accents, "ñ", "¿" and "¡"), so each character is one byte in the content
stream. The text is encoded as Latin-1, so a character outside it fails
loudly instead of printing as garbage.
"""

import os
import sys

PAGE_WIDTH = 595  # A4, in points
PAGE_HEIGHT = 842
MARGIN = 64

TITLE = "Manual de la página del organismo ZOREL"

# Each page: a list of (style, text). Styles: "title", "heading", "text", "gap".
PAGES = [
    [
        ("title", TITLE),
        ("gap", ""),
        ("text", "ZOREL es un animalito virtual que vive en tu propio ordenador."),
        ("text", "Su página se abre en el navegador en http://localhost:9100/"),
        ("text", "(o en el puerto que el lanzador te indique)."),
        ("gap", ""),
        ("heading", "¿Cómo se abre?"),
        ("text", "Haz doble clic en el icono de ZOREL. El lanzador prepara tu perfil,"),
        ("text", "arranca el organismo y abre el navegador en cuanto está listo."),
        ("text", "Si el organismo ya estaba en marcha, el icono solo abre su página"),
        ("text", "y recupera el panel de estado."),
        ("gap", ""),
        ("heading", "El panel de estado"),
        ("text", "Abrir en navegador: vuelve a mostrar la página del animalito."),
        ("text", "Manual: abre este documento."),
        ("text", "Reiniciar: detiene el organismo y lo arranca de nuevo."),
        ("text", "Detener ZOREL: apaga el organismo."),
        ("text", "Cerrar la ventana del panel no detiene el organismo."),
    ],
    [
        ("heading", "Tu animalito"),
        ("text", "Tiene un nombre, un género de cara (femenino o masculino) y un tono"),
        ("text", "de piel: blanco, celeste, rosado, amarillo, café o negro."),
        ("text", "Se eligen al instalar o en el asistente del primer arranque, y se"),
        ("text", "guardan en el archivo de ajustes organismo.env de tu perfil."),
        ("gap", ""),
        ("heading", "¿Dónde guarda sus cosas?"),
        ("text", "Ajustes: .config/zorel/organismo.env en tu carpeta de usuario."),
        ("text", "Registro y datos del lanzador: la carpeta .zorel (zorel.log)."),
        ("text", "Memoria del organismo: la carpeta de estado de tu instalación."),
        ("gap", ""),
        ("heading", "Si algo falla"),
        ("text", "Mira el registro zorel.log: allí escribe el organismo todo lo que hace."),
        ("text", "¡Gracias por cuidar de tu animalito!"),
    ],
]

STYLES = {
    "title": ("F2", 18, 30),
    "heading": ("F2", 13, 22),
    "text": ("F1", 11, 16),
    "gap": ("F1", 11, 10),
}


def pdf_string(text):
    """A PDF literal string in WinAnsiEncoding bytes."""
    raw = text.encode("latin-1")
    escaped = raw.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)")
    return b"(" + escaped + b")"


def page_content(lines):
    out = [b"BT"]
    y = PAGE_HEIGHT - MARGIN
    for style, text in lines:
        font, size, leading = STYLES[style]
        y -= leading
        if style == "gap":
            continue
        out.append(b"/%s %d Tf" % (font.encode("ascii"), size))
        out.append(b"1 0 0 1 %d %d Tm" % (MARGIN, y))
        out.append(pdf_string(text) + b" Tj")
    out.append(b"ET")
    return b"\n".join(out) + b"\n"


def build_pdf(pages):
    # Objects: 1 catalog, 2 page tree, 3 and 4 fonts, 5 info, then a page
    # object and its content stream for each page.
    objects = {}
    page_ids = []
    next_id = 6
    for lines in pages:
        page_id, content_id = next_id, next_id + 1
        next_id += 2
        page_ids.append(page_id)
        stream = page_content(lines)
        objects[content_id] = (b"<< /Length %d >>\nstream\n" % len(stream)) + stream + b"endstream"
        objects[page_id] = (
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] "
            b"/Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents %d 0 R >>"
            % (PAGE_WIDTH, PAGE_HEIGHT, content_id)
        )
    objects[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
    kids = b" ".join(b"%d 0 R" % i for i in page_ids)
    objects[2] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, len(page_ids))
    objects[3] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
    objects[4] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>"
    objects[5] = b"<< /Title %s /Producer (ZOREL make_manual) >>" % pdf_string(TITLE)

    # The binary comment tells file-transfer tools that this is not text.
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    xref_at = len(out)
    count = max(objects) + 1
    out += b"xref\n0 %d\n" % count
    # Every entry is exactly 20 bytes, its line end included.
    out += b"0000000000 65535 f \n"
    for number in range(1, count):
        out += b"%010d 00000 n \n" % offsets[number]
    out += b"trailer\n<< /Size %d /Root 1 0 R /Info 5 0 R >>\n" % count
    out += b"startxref\n%d\n%%%%EOF\n" % xref_at
    return bytes(out)


def main(argv):
    if len(argv) != 2:
        print("uso: make_manual.py SALIDA.pdf", file=sys.stderr)
        return 2
    target = argv[1]
    folder = os.path.dirname(os.path.abspath(target))
    os.makedirs(folder, exist_ok=True)
    tmp = target + ".tmp"
    with open(tmp, "wb") as out:
        out.write(build_pdf(PAGES))
    os.replace(tmp, target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
