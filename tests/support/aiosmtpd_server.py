#!/usr/bin/python3
"""The SMTP server of the mail tests: aiosmtpd on 127.0.0.1 with AUTH PLAIN and
LOGIN for one user (and STARTTLS with a certificate of the tests' own CA).
Prints its port, then stores each message in the folder as NNNN.eml, headed
by what the session showed: X-Helo, X-Mail-From, X-Rcpt-To, X-Auth (the
mechanism and login, or "none") and X-Tls."""
import argparse
import asyncio
import os
import signal
import socket
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Store:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        auth = getattr(session, "rv_auth", "none")
        head = (
            f"X-Helo: {session.host_name}\r\n"
            f"X-Mail-From: {envelope.mail_from}\r\n"
            f"X-Rcpt-To: {','.join(envelope.rcpt_tos)}\r\n"
            f"X-Auth: {auth}\r\n"
            f"X-Tls: {'yes' if session.ssl else 'no'}\r\n"
        ).encode()
        path = os.path.join(self.folder, f"{self.count:04d}.eml")
        with open(path + ".part", "wb") as out:
            out.write(head + envelope.original_content)
        os.rename(path + ".part", path)
        return "250 Message accepted for delivery"


class Accounts:
    def __init__(self, user, password):
        self.user = user.encode()
        self.password = password.encode()

    def __call__(self, server, session, envelope, mechanism, auth_data):
        if not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        ok = auth_data.login == self.user and auth_data.password == self.password
        if ok:
            session.rv_auth = f"{mechanism} {auth_data.login.decode()}"
        return AuthResult(success=ok, handled=False)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--user", default="rvuser")
    parser.add_argument("--password", default="rvsecret")
    parser.add_argument("--exclude", action="append", default=[])
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    context = None
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
    port = free_port()
    controller = Controller(
        Store(args.folder),
        hostname="127.0.0.1",
        port=port,
        authenticator=Accounts(args.user, args.password),
        auth_require_tls=False,
        auth_exclude_mechanism=args.exclude,
        tls_context=context,
        require_starttls=False,
    )
    controller.start()
    print(port, flush=True)
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *unused: done.set())
    # Ends with the test too: its pipe to our input closes.
    threading.Thread(target=lambda: (sys.stdin.read(), done.set()), daemon=True).start()
    done.wait()
    controller.stop()


if __name__ == "__main__":
    main()
