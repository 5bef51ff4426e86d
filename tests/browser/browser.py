#!/usr/bin/env python3
"""Headless Chromium, driven over its DevTools protocol on a pipe (no port, no extra package), for
the report page's tests and its screenshot.

    python3 tests/browser/browser.py screenshot PAGE.html OUT.png [--width W --height H]

writes a screenshot of PAGE.html once its window.spectraReport is ready. As a module: Browser
opens a page and collects what the tests look at (console errors, exceptions, every request).

The browser is SPECTRA_CHROMIUM when set, else `chromium` on PATH (Debian's package; scripts/setup
test installs it). It starts with a new empty profile, no network services of its own, and
--no-sandbox only when running as root (the sandbox refuses root).
"""

import argparse
import base64
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

FLAGS = (
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--disable-default-apps", "--disable-extensions", "--mute-audio", "--hide-scrollbars",
    "--remote-debugging-pipe",
)
READY_TIMEOUT_SECONDS = 60
COMMAND_TIMEOUT_SECONDS = 120


def chromium_path():
    """The browser to run, or None when there is none."""
    given = os.environ.get("SPECTRA_CHROMIUM")
    if given:
        return given if os.access(given, os.X_OK) else None
    return shutil.which("chromium")


class BrowserError(Exception):
    pass


class Browser:
    """One headless Chromium with one page. Every protocol event the page sends is kept in
    `events`; console errors, exceptions and requests are read from them."""

    def __init__(self, width=1280, height=900):
        path = chromium_path()
        if path is None:
            raise BrowserError("no chromium (install Debian's chromium, or set SPECTRA_CHROMIUM)")
        self.profile = tempfile.mkdtemp(prefix="spectra-browser-")
        flags = list(FLAGS) + ["--user-data-dir=" + self.profile,
                               f"--window-size={width},{height}"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        # The protocol's pipe: the browser reads commands on its fd 3, writes answers on fd 4.
        to_browser_read, self._to_browser = os.pipe()
        self._from_browser, from_browser_write = os.pipe()
        ends = (to_browser_read, from_browser_write)

        def place_pipes():
            # Copied above 4 first, so that placing one cannot close the other.
            high = [os.dup(fd) for fd in ends]
            for target, fd in zip((3, 4), high):
                os.dup2(fd, target)
                os.close(fd)

        # A sanitizer's runtime preloaded into the tests' interpreter is not the browser's.
        environment = {k: v for k, v in os.environ.items()
                       if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")}
        self._log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            [path, *flags, "about:blank"], stdin=subprocess.DEVNULL, env=environment,
            stdout=subprocess.DEVNULL, stderr=self._log, preexec_fn=place_pipes,
            close_fds=False)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self._buffer = b""
        self._next_id = 0
        self.events = []
        self.session = None
        target = self.command("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.command("Target.attachToTarget",
                                    {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Runtime", "Network", "Log"):
            self.call(domain + ".enable")
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})

    def close(self):
        try:
            self.command("Browser.close")
        except (BrowserError, OSError):
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        for fd in (self._to_browser, self._from_browser):
            try:
                os.close(fd)
            except OSError:
                pass
        self._log.close()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    # ---- the protocol ----
    def _send(self, message):
        data = json.dumps(message).encode() + b"\0"
        while data:
            data = data[os.write(self._to_browser, data):]

    def _receive(self, deadline):
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise BrowserError("the browser did not answer in time")
            ready, _, _ = select.select([self._from_browser], [], [], left)
            if not ready:
                continue
            chunk = os.read(self._from_browser, 1 << 20)
            if not chunk:
                raise BrowserError("the browser closed its pipe: " + self._stderr_tail())
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def _stderr_tail(self):
        self._log.seek(0)
        return self._log.read().decode(errors="replace")[-2000:]

    def command(self, method, params=None, session=None):
        """Sends one command (to the page's session when `session`) and returns its result."""
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        self._send(message)
        deadline = time.monotonic() + COMMAND_TIMEOUT_SECONDS
        while True:
            answer = self._receive(deadline)
            if answer.get("id") == self._next_id:
                if "error" in answer:
                    raise BrowserError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            if "method" in answer:
                self.events.append(answer)

    def call(self, method, params=None):
        """A command to the page."""
        return self.command(method, params, self.session)

    def pump(self, seconds):
        """Takes the events that arrive within `seconds`."""
        deadline = time.monotonic() + seconds
        try:
            while True:
                message = self._receive(deadline)
                if "method" in message:
                    self.events.append(message)
        except BrowserError as error:
            if "in time" not in str(error):
                raise

    def evaluate(self, expression):
        """The value of a JavaScript expression in the page (awaited when a promise)."""
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                 "awaitPromise": True})
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise BrowserError(f"{expression}: {text}")
        return result["result"].get("value")

    # ---- the page ----
    def open_report(self, path):
        """Loads the page at `path` and waits until its window.spectraReport is ready. Returns
        the seconds from the navigation to then, as this process saw them."""
        url = "file://" + urllib.parse.quote(os.path.abspath(path))
        self.page_url = url
        start = time.monotonic()
        self.call("Page.navigate", {"url": url})
        deadline = start + READY_TIMEOUT_SECONDS
        while time.monotonic() < deadline:
            if self.evaluate("!!(window.spectraReport && window.spectraReport.ready)"):
                return time.monotonic() - start
            self.pump(0.05)
        raise BrowserError(f"{path}: window.spectraReport was not ready within "
                           f"{READY_TIMEOUT_SECONDS} s; console: {self.console_errors()}")

    def console_errors(self):
        """Console errors, uncaught exceptions and error log entries, as texts."""
        errors = []
        for event in self.events:
            method, params = event["method"], event.get("params", {})
            if method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
                errors.append(" ".join(str(a.get("value", a.get("description", "")))
                                       for a in params.get("args", [])))
            elif method == "Runtime.exceptionThrown":
                details = params.get("exceptionDetails", {})
                errors.append(details.get("exception", {}).get("description")
                              or details.get("text", "exception"))
            elif method == "Log.entryAdded" and params.get("entry", {}).get("level") == "error":
                errors.append(params["entry"].get("text", ""))
        return errors

    def requests(self):
        """The address of every request the page made, but the page itself and data: addresses."""
        urls = []
        for event in self.events:
            if event["method"] != "Network.requestWillBeSent":
                continue
            url = event["params"]["request"]["url"]
            if url == self.page_url or url.startswith("data:"):
                continue
            urls.append(url)
        return urls

    def screenshot(self):
        """A PNG of the page's whole height."""
        height = self.evaluate("document.documentElement.scrollHeight")
        width = self.evaluate("document.documentElement.scrollWidth")
        shot = self.call("Page.captureScreenshot", {
            "format": "png", "captureBeyondViewport": True,
            "clip": {"x": 0, "y": 0, "width": width, "height": height, "scale": 1}})
        return base64.b64decode(shot["data"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    shot = commands.add_parser("screenshot", help="a PNG of a report page")
    shot.add_argument("page")
    shot.add_argument("png")
    shot.add_argument("--width", type=int, default=1100)
    shot.add_argument("--height", type=int, default=760)
    shot.add_argument("--top", action="store_true", help="only the first screen, not the page")
    arguments = parser.parse_args()
    with Browser(arguments.width, arguments.height) as browser:
        browser.open_report(arguments.page)
        errors = browser.console_errors()
        if errors:
            sys.exit(f"{arguments.page}: the page reported errors: {errors}")
        if arguments.top:
            png = base64.b64decode(browser.call("Page.captureScreenshot", {"format": "png"})["data"])
        else:
            png = browser.screenshot()
    with open(arguments.png, "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main()
