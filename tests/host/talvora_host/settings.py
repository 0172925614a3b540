"""Host settings numbers read by the dictation modules."""

# Seconds of pause after which a sentence counts as ended; the Tencent
# transcriber sends its trigger audio after twice this plus 0.2 s.
SENTENCE_PAUSE = 0.8
