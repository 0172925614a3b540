"""The same statements as the compiled susurra functions, as plain Python,
for timing comparisons only. Plain functions and one small class, so that
the file can also be compiled as it is."""

import json

LEADING_MARKS = "\uff0c\u3002\uff01\uff1f\uff1b\uff1a\u3001"
LEADING_ASCII = ",.!?;:"


def _process_statements(statements):
    joined = []
    current = ""

    for item in statements:
        if item is not None:
            current += item
        else:
            if current:
                joined.append(current)
                current = ""
    if current:
        joined.append(current)

    kept = [s for s in joined if count_chinese_and_words(s) > 1]

    finished = len(statements) > 0 and statements[-1] == None  # noqa: E711  (the host's ==, as compiled)

    merged = []
    for s in kept:
        while s and merged and (s[0] in LEADING_MARKS or s[0] in LEADING_ASCII):
            merged[-1] += s[0]
            s = s[1:]
        merged.append(s)

    return merged, finished


def count_chinese_and_words(text):
    if text is None:
        return 0
    return sum(1 for c in text if "\u4e00" <= c <= "\u9fff")


class Transcriber:
    """Only the state and methods that get_sentences and on_message use."""

    def __init__(self, logger, archive, sentences, receiver=None):
        self.logger = logger
        self.sentence_archive = archive
        self.sentences = sentences
        self.sentence_receiver = receiver
        self.handed_indices = {}

    def process_statements(self, statements):
        try:
            return _process_statements(statements=statements)
        except Exception as e:
            self.logger.error(f"process_statements failed: {e}, statements: {statements}")

    def on_message(self, ws, message):
        try:
            if message is None:
                return
            self.logger.info("message received, length", len(message))
            reply = json.loads(message)
            if reply is None:
                return
            code = reply.get("code", 0)
            if code != 0:
                self.logger.info("the service answered with an error: ", message)
                return
            text = "".join(w["w"] for g in reply["data"]["result"]["ws"] for w in g["cw"])
            kind = reply["data"]["result"]["pgs"]
            rg = reply["data"]["result"]["rg"] if "rg" in reply["data"]["result"] else None
            status = reply["data"]["status"]
            if kind == "apd":
                self.sentences.append(text)
            elif kind == "rpl" and rg:
                first, last = rg
                for i in range(first, last + 1):
                    if i < len(self.sentences):
                        self.sentences[i] = None
                self.sentences.append(text)
            if status == 2:
                self.sentences.append(None)
        except Exception as e:
            self.logger.error("failed to read a reply: ", e, message)

    def get_sentences(self):
        try:
            joined = self.sentence_archive + self.sentences
            sentences, finished = self.process_statements(joined)
            for i in range(len(sentences)):
                if i == len(sentences) - 1 and not finished:
                    continue
                if i not in self.handed_indices:
                    if self.sentence_receiver is not None:
                        self.sentence_receiver.put((i, i))
                        self.handed_indices[i] = True
                        self.logger.debug("sentence handed on:", i)
            return [[s, i] for i, s in enumerate(sentences)]
        except Exception as e:
            self.logger.error(f"get_sentences failed: {e}")
