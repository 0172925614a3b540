"""The same statements as the compiled harkline functions, as plain Python,
for timing comparisons only. bench/run.sh also compiles this file with Cython."""

import copy
import os
import re
import sys
import threading
import time
from datetime import datetime

AUDIO_SLICE_SIZE = 3200


def get_resource_path(relative_path):
    try:
        base_path = sys._MEIPASS
    except Exception:
        base_path = os.path.abspath(".")

    return os.path.join(base_path, relative_path)


def exec_replace_words(text, replace_map):
    if not text or not replace_map:
        return text
    for key, words in replace_map.items():
        words = [w for w in words if w]
        if not words:
            continue
        pattern = re.compile("|".join(re.escape(w) for w in words), re.IGNORECASE)
        text = pattern.sub(key, text)
    return text


class Listener:
    """A no-op event and a forwarding one, as the compiled listener has them."""

    def __init__(self, recognizer):
        self.recognizer = recognizer

    def on_recognition_start(self, response):
        pass

    def on_sentence_begin(self, response):
        self.recognizer.on_sentence_begin(response)


class Transcriber:
    """Only the state and methods the benchmarks use."""

    def __init__(self, logger, recognizer, running):
        self.logger = logger
        self.recognizer = recognizer
        self.recognizer_lock = threading.Lock()
        self.sentences = []
        self.sentences_lock = threading.Lock()
        self.index_offset = 0
        self.hotword_dict = {}
        self.trigger_time = None
        self.close_time = None
        self.running = running

    def try_start(self):
        with self.recognizer_lock:
            if self.recognizer is not None and self.recognizer.status == self.running:
                return

    def _stream_transcription_(self, audio, source, sequence):
        self.trigger_time = datetime.now()
        self.close_time = datetime.now()
        self.try_start()
        self.logger.info("handing audio to the recognizer")
        with self.recognizer_lock:
            self.logger.info("sending audio from " + f"{source}" + ", #" + f"{sequence}")
            self.trigger_time = datetime.now()
            self.close_time = datetime.now()
            if self.recognizer is None or self.recognizer.status != self.running:
                self.logger.error("recognizer not ready, audio dropped")
                return
            slice_size = AUDIO_SLICE_SIZE
            for i in range(0, len(audio), slice_size):
                chunk = audio[i:i + slice_size]
                self.recognizer.write(chunk)
                time.sleep(0.006)
            self.logger.info("sent audio from " + f"{source}" + ", done with #" + f"{sequence}")
            self.trigger_time = datetime.now()
            self.close_time = datetime.now()

    def update_sentences(self, index, text, is_final=False):
        self.logger.info("update sentence: index " + f"{index}" + ", text " + f"{text}" + ", final " + f"{is_final}")
        with self.sentences_lock:
            index = index + self.index_offset
            while len(self.sentences) <= index:
                self.sentences.append(["", None, False])
            text = exec_replace_words(text, self.hotword_dict)
            self.sentences[index][0] = text
            self.sentences[index][1] = index
            self.sentences[index][2] = is_final

    def get_sentences(self):
        with self.sentences_lock:
            sentences = copy.deepcopy(self.sentences)
        return sentences
