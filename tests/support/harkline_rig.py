"""What harkline's tests share: the method tables of its classes, its
traceback rows, and recording stand-ins for everything a
TencentStreamTranscriber reaches through the module-level names, with a rig
that rebinds them.

Every stand-in writes into one shared log, so a test can check the order of
lock entries and exits, reports, waits and recognizer calls together. The
`rig` fixture over it is in tests/harkline/conftest.py."""

import threading as _threading

from support.fakes import FakeThreading, NullSink, NullTime
from support.modules import HARKLINE
from support.rig import TranscriberRig
from talvora_lib.voice_dictation import harkline

# (name, def line) of each method, in source order.
LISTENER_METHODS = [("__init__", 39), ("on_recognition_start", 42), ("on_sentence_begin", 45),
                    ("on_recognition_result_change", 48), ("on_sentence_end", 51),
                    ("on_recognition_complete", 54), ("on_fail", 57)]
TRANSCRIBER_METHODS = [("__init__", 61), ("try_start", 89), ("start", 99), ("stop", 126),
                       ("stream_transcription", 150), ("_stream_transcription_", 159), ("on_sentence_begin", 183),
                       ("on_sentence_end", 195), ("on_recognition_result_change", 212),
                       ("on_recognition_complete", 221), ("on_fail", 238), ("update_sentences", 249),
                       ("get_sentences", 261), ("send_trigger", 266), ("actively_close", 288),
                       ("set_hotword_list", 304)]


def entry(method, line, owner="TencentStreamTranscriber"):
    """One traceback row of a harkline method."""
    return HARKLINE.entry(f"{owner}.{method}", line)


own_entries = HARKLINE.entries


class FakeRecognizer:
    """A recognizer that records every member call. `fail` maps a member
    name to an exception it raises; `hooks` maps it to a callable run
    first (given the call's arguments)."""

    def __init__(self, log, status=None, session="session"):
        self.log = log
        self.status = harkline.RUNNING if status is None else status
        self.session = session
        self.fail = {}
        self.hooks = {}

    def _call(self, name, *args):
        self.log.append(("recognizer", name) + args)
        if name in self.hooks:
            self.hooks[name](*args)
        if name in self.fail:
            raise self.fail[name]

    def set_filter_modal(self, value):
        self._call("set_filter_modal", value)

    def set_filter_punc(self, value):
        self._call("set_filter_punc", value)

    def set_need_vad(self, value):
        self._call("set_need_vad", value)

    def set_convert_num_mode(self, value):
        self._call("set_convert_num_mode", value)

    def set_hotword(self, text):
        self._call("set_hotword", text)

    def start(self):
        self._call("start")

    def write(self, chunk):
        self._call("write", chunk)

    def stop(self):
        self._call("stop")


class Rig(TranscriberRig):
    """Rebinds the module's imports to recording stand-ins and makes
    transcribers with them."""

    APPID, SECRET_ID, SECRET_KEY, MODEL = "app-1", "id-1", "key-1", "16k_zh"

    def __init__(self, monkeypatch):
        super().__init__(monkeypatch)
        self.threading = FakeThreading(self.log, lock_names=("recognizer_lock", "sentences_lock"))
        self.silence = bytes(6400)
        self.recognizers = []
        self.factory_fail = None
        self.credential_fail = None
        self.member_fail = {}  # given to every recognizer the factory makes
        self.rebind(harkline, (("threading", self.threading), ("get_logger", self.get_logger),
                               ("generate_silence", self.generate_silence), ("time", self.time),
                               ("datetime", self.clock), ("StreamRecognizer", self.stream_recognizer),
                               ("Credential", self.credential)))

    def generate_silence(self):
        self.log.append(("generate_silence",))
        return self.silence

    def credential(self, secret_id, secret_key):
        self.log.append(("Credential", secret_id, secret_key))
        if self.credential_fail is not None:
            raise self.credential_fail
        return ("credential", secret_id, secret_key)

    def stream_recognizer(self, appid, credential, engine_model_type, listener):
        self.log.append(("StreamRecognizer", appid, credential, engine_model_type, listener))
        if self.factory_fail is not None:
            raise self.factory_fail
        recognizer = FakeRecognizer(self.log, status="idle", session=None)
        recognizer.fail.update(self.member_fail)
        self.recognizers.append(recognizer)
        return recognizer

    def recognizer(self, **kwargs):
        return FakeRecognizer(self.log, **kwargs)

    def make(self, enabled=True):
        """A new transcriber; the log then starts empty."""
        return self.fresh(harkline.TencentStreamTranscriber(self.APPID, self.SECRET_ID, self.SECRET_KEY, self.MODEL,
                                                            enabled))


# --- leak checks --------------------------------------------------------------

def quiet(rig, t, every=None):
    """Makes t keep nothing of what it reports or waits, so that only the
    module itself can make the allocated blocks grow."""
    t.logger = NullSink()
    t.recognizer_lock = _threading.Lock()
    t.sentences_lock = _threading.Lock()
    rig.monkeypatch.setattr(harkline, "time", NullTime(every))
    return t
