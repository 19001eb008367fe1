#!/usr/bin/env python3
"""The phone remote's page in headless Chromium while the remote is switched off and on:

  remote_page.py ADDRESS

ADDRESS is the page's one-time pairing address. Prints "connected" once the page shows the
prompter's state, then waits for a line on stdin (the test switched the remote off and on) and
prints what the page shows then, as JSON {"state": ..., "message": ...}, once its message has
been set or after 20 s."""
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from remote_phone import phone_page, wait_for  # noqa: E402

SHOWN = "JSON.stringify({state: document.getElementById('state').textContent," \
        " message: document.getElementById('message').textContent})"


def main():
    with phone_page(sys.argv[1]) as page:
        wait_for("the page showing the prompter",
                 lambda: json.loads(page.evaluate(SHOWN) or "{}").get("state") not in (None, "connecting…"))
        print("connected", flush=True)
        sys.stdin.readline()
        deadline = time.monotonic() + 20
        shown = json.loads(page.evaluate(SHOWN))
        while not shown["message"] and time.monotonic() < deadline:
            time.sleep(0.1)
            shown = json.loads(page.evaluate(SHOWN))
        print(json.dumps(shown), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
