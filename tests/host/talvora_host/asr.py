"""Stand-in for the host's wrapper of Tencent's streaming recognizer client.

The recognizer runs a worker thread of its own: `start` makes it reach the
RUNNING state there, and audio handed to `write` is turned into recognition
events delivered to the listener from that thread. It cannot understand
speech; it treats each run of non-silent audio as one sentence and names the
sentence by its length, which is enough to drive a whole dictation.
"""

import queue
import threading

IDLE = "idle"
RUNNING = "running"
STOPPED = "stopped"


class Credential:
    def __init__(self, secret_id, secret_key):
        self.secret_id = secret_id
        self.secret_key = secret_key

    def __repr__(self):
        # Never show the secret.
        return f"Credential({self.secret_id!r}, ***)"


class RecognitionListener:
    """Base class of listeners; every event is ignored unless overridden."""

    def on_recognition_start(self, response):
        pass

    def on_sentence_begin(self, response):
        pass

    def on_recognition_result_change(self, response):
        pass

    def on_sentence_end(self, response):
        pass

    def on_recognition_complete(self, response):
        pass

    def on_fail(self, response):
        pass


_STOP = object()


class StreamRecognizer:
    """A streaming recognizer made from the app id, a credential, the engine
    model type and a listener."""

    def __init__(self, appid, credential, engine_model_type, listener):
        self.appid = appid
        self.credential = credential
        self.engine_model_type = engine_model_type
        self.listener = listener
        self.status = IDLE
        self.session = None
        self.options = {}
        self.hotword = None
        self.received = []          # every slice handed to write()
        self._inbox = queue.Queue()
        self._worker = None
        self._index = 0
        self._speech_bytes = 0

    # Configuration, each with 1 or 0.
    def set_filter_modal(self, value):
        self.options["filter_modal"] = value

    def set_filter_punc(self, value):
        self.options["filter_punc"] = value

    def set_need_vad(self, value):
        self.options["need_vad"] = value

    def set_convert_num_mode(self, value):
        self.options["convert_num_mode"] = value

    def set_hotword(self, text):
        self.hotword = text

    def start(self):
        self._worker = threading.Thread(target=self._run, daemon=True)
        self._worker.start()

    def write(self, data):
        if self.status != RUNNING:
            raise RuntimeError("recognizer is not running")
        self.received.append(bytes(data))
        self._inbox.put(bytes(data))

    def stop(self):
        self._inbox.put(_STOP)

    def join(self, timeout=None):
        if self._worker is not None:
            self._worker.join(timeout)

    # The recognizer's own thread.
    def _run(self):
        self.session = object()
        self.status = RUNNING
        self.listener.on_recognition_start({"code": 0})
        while True:
            item = self._inbox.get()
            if item is _STOP:
                break
            self._feed(item)
        if self._speech_bytes:
            self._end_sentence()
        self.status = STOPPED
        self.session = None
        self.listener.on_recognition_complete({"code": 0, "final": 1})

    def _feed(self, data):
        if any(data):
            if not self._speech_bytes:
                self.listener.on_sentence_begin(self._event(""))
            self._speech_bytes += len(data)
            self.listener.on_recognition_result_change(self._event(self._text()))
        elif self._speech_bytes:
            self._end_sentence()

    def _end_sentence(self):
        self.listener.on_sentence_end(self._event(self._text()))
        self._index += 1
        self._speech_bytes = 0

    def _text(self):
        seconds = self._speech_bytes / 32000
        return f"sentence {self._index + 1} ({seconds:.1f} s of speech)"

    def _event(self, text):
        return {"code": 0, "result": {"index": self._index, "text": text}}
