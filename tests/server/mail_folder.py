# SPDX-License-Identifier: MIT
"""An aiosmtpd handler that keeps every message it takes in a folder.

Each message becomes PID-NNNNNN.eml, the bytes as they arrived after DATA
(CRLF line ends, the dots that transparency added taken off again), beside
PID-NNNNNN.envelope, the envelope's sender and recipients a line each.
Written under another name and then renamed, the message before its
envelope, so a reader that looks for envelopes never finds half a message.
A recipient whose local part starts with "refused" is refused, as a relay
refuses a mailbox it does not know.
"""

import itertools
import os


class MailFolder:
    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.numbers = itertools.count(1)

    @classmethod
    def from_cli(cls, parser, *args):
        if len(args) != 1:
            parser.error("MailFolder takes the folder to write into")
        return cls(args[0])

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("refused"):
            return "550 5.1.1 No such mailbox here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        stem = os.path.join(self.folder, "%d-%06d" % (os.getpid(), next(self.numbers)))
        self._write(stem + ".eml", envelope.original_content)
        self._write(stem + ".envelope",
                    "\n".join([envelope.mail_from] + envelope.rcpt_tos).encode() + b"\n")
        return "250 Message accepted for delivery"

    @staticmethod
    def _write(path, data):
        with open(path + ".part", "wb") as file:
            file.write(data)
        os.rename(path + ".part", path)
