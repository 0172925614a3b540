"""The host's alerts: a banner on the host's window that shows a titled
message to the user. The stand-in keeps what it was asked to show."""

import threading

# Set to True by a host that wants the alerts on its console.
ECHO = False


class Banner:
    def __init__(self):
        self.shown = []
        self._lock = threading.Lock()

    def show(self, title, text):
        with self._lock:
            self.shown.append((title, text))
        if ECHO:
            print(f"[alert] {title}: {text}", flush=True)


banner = Banner()
