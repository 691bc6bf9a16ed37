"""A DICOMweb archive stand-in for the tests: HTTPS on 127.0.0.1 with the
given certificate, answering QIDO-RS study queries with one study, and
only to requests that carry the given bearer token.

usage: token_archive.py PORT CERT KEY TOKEN
"""
import http.server
import json
import ssl
import sys

port, cert, key, token = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]

STUDY = {
    "0020000D": {"vr": "UI", "Value": ["1.2.826.0.1.3680043.9.7433.9"]},
    "00100010": {"vr": "PN", "Value": [{"Alphabetic": "Token^Tess"}]},
    "00080020": {"vr": "DA", "Value": ["20250102"]},
}


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.headers.get("Authorization") != "Bearer " + token:
            self.send_response(401)
            self.send_header("WWW-Authenticate", "Bearer")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = json.dumps([STUDY] if self.path.startswith("/dicom-web/studies?") else []).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/dicom+json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", port), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
server.serve_forever()
