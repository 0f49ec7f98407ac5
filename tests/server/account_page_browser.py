#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The players' account page in a real browser, against a real server.

    account_page_browser.py SERVER-DIR [--screenshots DIR]

SERVER-DIR is a folder that account-server-fixture started a server in (its
port and ca.pem). Headless Chromium, driven by chromedriver, fills each form
from the keyboard as a player would, and each form's answer is checked against
what the server's API says. The browser trusts the test server's certificate
by its key alone and reaches nothing but 127.0.0.1. With --screenshots, it
also saves pictures of each form at a phone's width, a desktop's, and 200%
zoom, and runs no tests.
"""

import base64
import hashlib
import json
import re
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request
import uuid
from html.parser import HTMLParser
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

SERVER_DIR = Path()
# With resets on: the folder of the mail server the account server sends to.
MAIL_DIR = None
WAIT_SECONDS = 60


def base_url():
    port = (SERVER_DIR / "port").read_text().strip()
    return f"https://127.0.0.1:{port}"


def spki_hash(certificate):
    """The base64 SHA-256 of a certificate's public key, as Chromium's
    --ignore-certificate-errors-spki-list takes it."""
    key = subprocess.run(["openssl", "x509", "-in", str(certificate), "-noout", "-pubkey"],
                         check=True, capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "DER"], input=key,
                         check=True, capture_output=True).stdout
    return base64.b64encode(hashlib.sha256(der).digest()).decode()


def request(path, body=None):
    """(status, headers, body) of one request to the server."""
    context = ssl.create_default_context(cafile=str(SERVER_DIR / "ca.pem"))
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(base_url() + path, data=data,
                                 headers={"Content-Type": "application/json"} if data else {})
    try:
        with urllib.request.urlopen(req, context=context, timeout=WAIT_SECONDS) as answer:
            return answer.status, answer.headers, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.headers, error.read()


def sign_in(email, password):
    status, _, body = request("/v1/sessions", {"email": email, "password": password})
    return status, json.loads(body)


def unknown_address():
    """An address of no account, its own each time, so that no throttle
    counts one address's requests across tests."""
    return f"nobody-{uuid.uuid4().hex[:12]}@example.org"


def reset_request(email):
    """Whether the server offers resets (501 when it does not), and its
    answer to a request for an address."""
    status, _, body = request("/v1/password-resets", {"email": email})
    return status, json.loads(body)


def mailed_link(email):
    """The path and fragment of the reset link in the newest mail to `email`,
    once one has come."""
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        links = []
        for envelope in sorted(MAIL_DIR.glob("messages/*.envelope")):
            if email in envelope.read_text().split("\n")[1:]:
                message = envelope.with_suffix(".eml").read_text()
                links += re.findall(r"https://\S+?(/account/reset#[A-Za-z0-9_-]{43})", message)
        if links:
            return links[-1]
        time.sleep(0.1)
    raise AssertionError(f"no reset mail came for {email}")


def new_account(password="first password"):
    """A new account's address and password; its own address, since the
    server's folder may keep the accounts of an earlier run."""
    name = uuid.uuid4().hex[:12]
    email = f"page-{name}@example.org"
    status, _, body = request("/v1/accounts",
                              {"name": f"Player {name}", "email": email, "password": password})
    assert status == 201, (status, body)
    return email, password


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    for argument in (
            "--headless=new", "--no-sandbox", f"--user-data-dir={profile / 'profile'}",
            "--window-size=1280,900", "--disable-gpu", "--no-first-run",
            "--no-default-browser-check", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--disable-default-apps",
            "--disable-extensions", "--disable-domain-reliability",
            "--disable-client-side-phishing-detection", "--safebrowsing-disable-auto-update",
            "--disable-features=Translate,OptimizationHints,MediaRouter,"
            "AutofillServerCommunication,CertificateTransparencyComponentUpdater",
            "--password-store=basic", "--use-mock-keychain",
            # Nothing but this machine: every name but its address fails to resolve.
            "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
            "--ignore-certificate-errors-spki-list=" + spki_hash(SERVER_DIR / "server.pem")):
        options.add_argument(argument)
    service = Service(executable_path="/usr/bin/chromedriver",
                      log_path=str(profile / "chromedriver.log"))
    return webdriver.Chrome(service=service, options=options)


class InlineCode(HTMLParser):
    """Finds script and style that a strict policy would block: inline
    scripts, style attributes and style elements."""

    def __init__(self):
        super().__init__()
        self.found = []

    def handle_starttag(self, tag, attrs):
        names = dict(attrs)
        if tag == "script" and "src" not in names:
            self.found.append("inline <script>")
        if tag == "style":
            self.found.append("<style>")
        if "style" in names:
            self.found.append(f"style= on <{tag}>")
        for name in names:
            if name.startswith("on"):
                self.found.append(f"{name}= on <{tag}>")


class AccountPageTest(unittest.TestCase):
    browser = None

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="account-page-browser-")
        cls.browser = start_browser(Path(cls.folder.name))

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.folder.cleanup()

    def open(self, path):
        self.browser.get(base_url() + path)
        WebDriverWait(self.browser, WAIT_SECONDS).until(
            lambda b: b.execute_script("return document.readyState") == "complete")

    def focused(self):
        return self.browser.switch_to.active_element.get_attribute("id")

    def tab_to(self, element_id):
        """Presses Tab from wherever the focus is until it reaches the
        element, as a player would; fails if it never does."""
        for _ in range(40):
            if self.focused() == element_id:
                return
            webdriver.ActionChains(self.browser).send_keys(Keys.TAB).perform()
        self.fail(f"Tab never reached #{element_id}")

    def type(self, *keys):
        webdriver.ActionChains(self.browser).send_keys(*keys).perform()

    def fill(self, first_id, *values):
        """Tabs to the first field, then types each value and Tab, the last
        followed by Enter."""
        self.tab_to(first_id)
        keys = []
        for value in values:
            keys += [value, Keys.TAB]
        keys[-1] = Keys.ENTER
        self.type(*keys)

    def status_of(self, form_id):
        """The text that the form's live region shows once the answer is in."""
        status = self.browser.find_element(By.CSS_SELECTOR, f"#{form_id} [role=status]")
        WebDriverWait(self.browser, WAIT_SECONDS).until(
            lambda b: status.text and not b.find_element(
                By.CSS_SELECTOR, f"#{form_id} button").get_attribute("disabled"))
        return status

    def password_values(self, form_id):
        return [field.get_attribute("value") for field in self.browser.find_elements(
            By.CSS_SELECTOR, f"#{form_id} input[type=password]")]

    def test_headers(self):
        policy = ("default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; "
                  "img-src 'self'; connect-src 'self'; form-action 'self'; base-uri 'none'; "
                  "frame-ancestors 'none'")
        for path, status, content_type in (
                ("/account", 200, "text/html; charset=utf-8"),
                ("/account/reset", 200, "text/html; charset=utf-8"),
                ("/account/account.css", 200, "text/css; charset=utf-8"),
                ("/account/account.js", 200, "text/javascript; charset=utf-8"),
                ("/account/comfortaa.ttf", 200, "font/ttf"),
                ("/account/logo.png", 200, "image/png"),
                ("/account/nothing", 404, "text/plain; charset=utf-8")):
            with self.subTest(path=path):
                got, headers, _ = request(path)
                self.assertEqual(got, status)
                self.assertEqual(headers["Content-Type"], content_type)
                self.assertEqual(headers["Content-Security-Policy"], policy)
                self.assertEqual(headers["X-Content-Type-Options"], "nosniff")
                self.assertEqual(headers["Referrer-Policy"], "no-referrer")
                self.assertEqual(headers["Cache-Control"], "no-store")
                self.assertIsNone(headers["Set-Cookie"])

    def test_page_runs_under_its_policy(self):
        # Whatever the policy blocked would be in the browser's log, which
        # reading empties of what earlier tests left there (a refusal's 401,
        # say).
        self.browser.get_log("browser")
        self.open("/account")
        parser = InlineCode()
        parser.feed(self.browser.page_source)
        self.assertEqual(parser.found, [])
        loaded = self.browser.execute_async_script(
            "const done = arguments[0]; document.fonts.ready.then(() => done("
            "[...document.fonts].filter(f => f.status === 'loaded').map(f => f.weight)))")
        self.assertEqual(sorted(loaded), ["400", "700"], "the page's own font did not load")
        problems = [entry["message"] for entry in self.browser.get_log("browser")
                    if entry["level"] in ("SEVERE", "WARNING")]
        self.assertEqual(problems, [])

    def test_change_password(self):
        email, password = new_account()
        self.open("/account")
        self.fill("change-email", email, password, "second password", "second password")
        status = self.status_of("change-form")
        self.assertIn("done", status.get_attribute("class"))
        self.assertEqual(self.password_values("change-form"), ["", "", ""])
        self.assertEqual(sign_in(email, "second password")[0], 200)
        self.assertEqual(sign_in(email, password)[0], 401)

    def test_wrong_password_shows_the_servers_message(self):
        email, _ = new_account()
        expected = sign_in(email, "not the password")[1]["message"]
        for form, values in (
                ("change-form", (email, "not the password", "second password", "second password")),
                ("delete-form", (email, "not the password", " "))):
            with self.subTest(form=form):
                self.open("/account")
                self.fill(form.replace("form", "email"), *values)
                if form == "delete-form":
                    self.tab_to("delete-button")
                    self.type(Keys.ENTER)
                status = self.status_of(form)
                self.assertEqual(status.text, expected)
                self.assertIn("refused", status.get_attribute("class"))
        self.assertEqual(sign_in(email, "first password")[0], 200)

    def test_button_waits_for_the_answer(self):
        email, password = new_account()
        self.open("/account")
        # Every answer comes late, so the form can be seen waiting; long
        # enough that a slow machine still looks before it ends.
        self.browser.execute_cdp_cmd("Network.enable", {})
        self.browser.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": False, "latency": 5000, "downloadThroughput": -1,
            "uploadThroughput": -1})
        try:
            self.tab_to("delete-email")
            self.type(email, Keys.TAB, "not the password", Keys.TAB, " ", Keys.TAB)
            self.assertEqual(self.focused(), "delete-button")
            self.type(Keys.ENTER)
            button = self.browser.find_element(By.ID, "delete-button")
            self.assertTrue(button.get_attribute("disabled"))
            self.assertEqual(self.status_of("delete-form").text,
                             sign_in(email, "not the password")[1]["message"])
            self.assertIsNone(button.get_attribute("disabled"))
            self.assertEqual(self.focused(), "delete-button")
        finally:
            self.browser.execute_cdp_cmd("Network.disable", {})
        self.assertEqual(sign_in(email, password)[0], 200)

    def test_new_passwords_that_differ_are_not_sent(self):
        email, password = new_account()
        self.open("/account")
        self.fill("change-email", email, password, "second password", "third password")
        status = self.status_of("change-form")
        differ = self.browser.find_element(By.TAG_NAME, "body").get_attribute(
            "data-passwords-differ")
        self.assertEqual(status.text, differ)
        self.assertEqual(self.focused(), "change-new-password-again")
        self.assertEqual(sign_in(email, password)[0], 200)

    def test_delete_account(self):
        email, password = new_account()
        self.open("/account")
        # The box unticked: the browser keeps the form.
        self.tab_to("delete-email")
        self.type(email, Keys.TAB, password, Keys.TAB, Keys.TAB, Keys.ENTER)
        self.assertEqual(self.browser.find_element(By.ID, "delete-status").text, "")
        self.assertEqual(sign_in(email, password)[0], 200)
        self.assertEqual(self.focused(), "delete-confirm")
        self.type(" ")
        self.tab_to("delete-button")
        self.type(Keys.ENTER)
        status = self.status_of("delete-form")
        self.assertIn("done", status.get_attribute("class"))
        self.assertEqual(self.password_values("delete-form"), [""])
        self.assertFalse(self.browser.find_element(By.ID, "delete-confirm").is_selected())
        self.assertEqual(sign_in(email, password)[0], 401)

    def test_without_resets_there_is_no_reset_form(self):
        status, body = reset_request(unknown_address())
        if status != 501:
            self.skipTest("this server offers resets")
        resets_off = body["message"]
        self.open("/account")
        self.assertEqual(self.browser.find_elements(By.ID, "forgot-form"), [])
        self.assertEqual(self.browser.find_elements(By.ID, "reset-form"), [])
        self.open("/account/reset#" + "A" * 43)
        self.assertEqual(self.browser.find_elements(By.ID, "reset-form"), [])
        self.assertEqual(self.browser.find_element(By.ID, "resets-off").text, resets_off)
        self.assertEqual(self.browser.find_elements(By.ID, "forgot-form"), [])

    def test_forgotten_password(self):
        status, expected = reset_request(unknown_address())
        if status == 501:
            self.skipTest("this server offers no resets")
        email, _ = new_account()
        self.open("/account")
        self.fill("forgot-email", email)
        status = self.status_of("forgot-form")
        # One answer for every address, known or not.
        self.assertEqual(status.text, expected["message"])
        self.assertIn("done", status.get_attribute("class"))

    def test_reset_through_the_mailed_link(self):
        if MAIL_DIR is None:
            self.skipTest("this server sends no mail")
        email, password = new_account()
        self.open("/account")
        self.fill("forgot-email", email)
        self.assertIn("done", self.status_of("forgot-form").get_attribute("class"))
        link = mailed_link(email)

        self.open(link)
        self.assertEqual(self.focused(), "reset-new-password")
        self.fill("reset-new-password", "from the mail", "from the mail")
        self.assertIn("done", self.status_of("reset-form").get_attribute("class"))
        self.assertEqual(sign_in(email, "from the mail")[0], 200)
        self.assertEqual(sign_in(email, password)[0], 401)

        # Used once, it is gone.
        self.open(link)
        self.fill("reset-new-password", "a second time", "a second time")
        self.assertIn("refused", self.status_of("reset-form").get_attribute("class"))
        self.assertEqual(sign_in(email, "a second time")[0], 401)

    def test_reset_link_that_no_longer_works(self):
        status, _ = reset_request(unknown_address())
        if status == 501:
            self.skipTest("this server offers no resets")
        token = "A" * 43
        _, _, body = request("/v1/password-resets/complete",
                             {"token": token, "new_password": "second password"})
        expected = json.loads(body)["message"]
        self.open("/account/reset#" + token)
        # Opened at its form, and nothing said before the player sends it.
        self.assertEqual(self.focused(), "reset-new-password")
        self.assertEqual(self.browser.find_element(By.ID, "reset-status").text, "")
        self.fill("reset-new-password", "second password", "second password")
        status = self.status_of("reset-form")
        self.assertEqual(status.text, expected)
        self.assertIn("refused", status.get_attribute("class"))

        self.open("/account/reset")
        link_invalid = self.browser.find_element(By.TAG_NAME, "body").get_attribute(
            "data-link-invalid")
        self.assertEqual(self.browser.find_element(By.ID, "reset-status").text, link_invalid)

    def test_reset_passwords_that_differ_are_not_sent(self):
        status, _ = reset_request(unknown_address())
        if status == 501:
            self.skipTest("this server offers no resets")
        self.open("/account/reset#" + "A" * 43)
        self.fill("reset-new-password", "second password", "third password")
        differ = self.browser.find_element(By.TAG_NAME, "body").get_attribute(
            "data-passwords-differ")
        self.assertEqual(self.status_of("reset-form").text, differ)


def screenshots(folder):
    """Pictures of each form at 320 and 1280 CSS pixels wide, and at 200%
    zoom on a 1280-pixel window, with a refusal shown."""
    folder.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="account-page-shots-") as temporary:
        browser = start_browser(Path(temporary))
        try:
            # No such account: the refusal is the same as for a wrong password.
            email = "ada@example.org"
            for name, width, scale in (("phone", 320, 1), ("desktop", 1280, 1),
                                       ("zoom200", 640, 2)):
                browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                    "width": width, "height": 800, "deviceScaleFactor": scale,
                    "mobile": width < 400})
                # A link of the right form, so that the page shows no refusal
                # before the player types.
                for page, path in (("account", "/account"),
                                   ("reset", "/account/reset#" + "A" * 43)):
                    browser.get(base_url() + path)
                    browser.execute_async_script(
                        "document.fonts.ready.then(() => arguments[0]())")
                    if path == "/account":
                        browser.find_element(By.ID, "change-email").send_keys(email)
                        browser.find_element(By.ID, "change-password").send_keys("wrong")
                        browser.find_element(By.ID, "change-new-password").send_keys("a new password")
                        browser.find_element(By.ID, "change-new-password-again").send_keys(
                            "a new password", Keys.ENTER)
                        WebDriverWait(browser, WAIT_SECONDS).until(
                            lambda b: b.find_element(By.ID, "change-status").text)
                    height = browser.execute_script(
                        "return document.documentElement.scrollHeight")
                    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                        "width": width, "height": height, "deviceScaleFactor": scale,
                        "mobile": width < 400})
                    browser.save_screenshot(str(folder / f"{page}-{name}.png"))
                    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                        "width": width, "height": 800, "deviceScaleFactor": scale,
                        "mobile": width < 400})
        finally:
            browser.quit()


def main():
    global SERVER_DIR
    arguments = sys.argv[1:]
    if not arguments:
        print(__doc__, file=sys.stderr)
        return 2
    SERVER_DIR = Path(arguments.pop(0))
    if arguments[:1] == ["--mail"]:
        global MAIL_DIR
        MAIL_DIR = Path(arguments[1])
        arguments = arguments[2:]
    if arguments[:1] == ["--screenshots"]:
        screenshots(Path(arguments[1]))
        return 0
    program = unittest.main(argv=[sys.argv[0], *arguments], exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
