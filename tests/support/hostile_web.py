"""A DICOMweb archive that never stops answering, for the tests: its image
list pages on for ever with new UIDs, and its images begin as DICOM (an
8 x 8 image of the study and series asked for) and then go on without end.
Series 1.2.3.4.8 answers parts of ten bytes without end, series 1.2.3.4.9
empty parts without end, series 1.2.3.4.7 an error page without end.
/slow is an update file sent at two bytes a second.

usage: hostile_web.py PORT STUDY_UID SERIES_UID
"""
import http.server
import json
import struct
import sys
import time

port, study, series = int(sys.argv[1]), sys.argv[2], sys.argv[3]


def element(group, elem, vr, value):
    if len(value) % 2:
        value += b"\0" if vr == b"UI" else b" "
    return struct.pack("<HH", group, elem) + vr + struct.pack("<H", len(value)) + value


def image_header():
    syntax = element(0x0002, 0x0010, b"UI", b"1.2.840.10008.1.2.1")
    meta = struct.pack("<HH", 2, 0) + b"UL" + struct.pack("<HI", 4, len(syntax)) + syntax
    data = b"".join([
        element(0x0008, 0x0018, b"UI", b"1.2.3.4.5.6.7"),
        element(0x0020, 0x000D, b"UI", study.encode()),
        element(0x0020, 0x000E, b"UI", series.encode()),
        struct.pack("<HH", 0x0028, 0x0010) + b"US" + struct.pack("<HH", 2, 8),
        struct.pack("<HH", 0x0028, 0x0011) + b"US" + struct.pack("<HH", 2, 8),
        struct.pack("<HH", 0x0028, 0x0100) + b"US" + struct.pack("<HH", 2, 16),
        # Pixel Data whose length is far past what 8 x 8 samples need.
        struct.pack("<HH", 0x7FE0, 0x0010) + b"OW\0\0" + struct.pack("<I", 0xFFFFFFF0),
    ])
    return b"\0" * 128 + b"DICM" + meta + data


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        if self.path == "/slow":
            self.send_response(200)
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b"ab")
                    self.wfile.flush()
                    time.sleep(1)
            except (BrokenPipeError, ConnectionResetError):
                pass
            return
        if "/instances?" in self.path:
            offset = int(self.path.split("offset=")[1].split("&")[0])
            page = [{"00080018": {"vr": "UI", "Value": ["1.2.3.%d" % (offset + i)]}}
                    for i in range(1000)]
            body = json.dumps(page).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/dicom+json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if "/series/1.2.3.4.7" in self.path:
            self.send_response(500)
            self.send_header("Content-Type", "text/html")
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b"<p>busy</p>" * 1000)
            except (BrokenPipeError, ConnectionResetError):
                pass
            return
        self.send_response(200)
        self.send_header("Content-Type",
                         'multipart/related; type="application/dicom"; boundary=end')
        self.end_headers()
        endless_parts = {"/series/1.2.3.4.8": b"not dicom!", "/series/1.2.3.4.9": b""}
        for series_path, content in endless_parts.items():
            if series_path in self.path:
                part = b"--end\r\nContent-Type: application/dicom\r\n\r\n" + content + b"\r\n"
                try:
                    while True:
                        self.wfile.write(part * 100)
                except (BrokenPipeError, ConnectionResetError):
                    pass
                return
        try:
            self.wfile.write(b"--end\r\nContent-Type: application/dicom\r\n\r\n" + image_header())
            chunk = b"\0" * (1 << 20)
            while True:
                self.wfile.write(chunk)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def log_message(self, *args):
        pass


http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
