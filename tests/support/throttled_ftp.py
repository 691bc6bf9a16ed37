"""An FTP server of pyftpdlib that sends at most LIMIT bytes a second, so a
download is still under way when a test presses Cancel, however fast the
machine: throttled_ftp.py FOLDER USER PASSWORD PORT LIMIT."""
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

folder, user, password, port, limit = sys.argv[1:6]
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, folder, perm="elr")
# Downloads are the server writing: its write limit is the one that counts.
ThrottledDTPHandler.read_limit = ThrottledDTPHandler.write_limit = int(limit)
FTPHandler.authorizer = authorizer
FTPHandler.dtp_handler = ThrottledDTPHandler
FTPServer(("127.0.0.1", int(port)), FTPHandler).serve_forever()
