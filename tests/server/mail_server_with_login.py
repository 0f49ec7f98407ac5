# SPDX-License-Identifier: MIT
"""A mail server on 127.0.0.1 that takes mail only after AUTH, for the test
of the relay's credentials: Debian's aiosmtpd with an authenticator, which
its command line cannot give. Messages go to a folder as mail_folder.py
keeps them.

Usage: mail_server_with_login.py PORT FOLDER USER PASSWORD
"""

import signal
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

from mail_folder import MailFolder


def main():
    port, folder, user, password = sys.argv[1:5]

    def authenticate(server, session, envelope, mechanism, data):
        ok = (isinstance(data, LoginPassword) and data.login == user.encode()
              and data.password == password.encode())
        return AuthResult(success=ok)

    # Plain SMTP on loopback, as the server only tries STARTTLS there.
    controller = Controller(MailFolder(folder), hostname="127.0.0.1", port=int(port),
                            authenticator=authenticate, auth_required=True,
                            auth_require_tls=False)
    controller.start()
    signal.sigwait({signal.SIGTERM, signal.SIGINT})
    controller.stop()


if __name__ == "__main__":
    main()
