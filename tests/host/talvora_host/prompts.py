"""The host's message builder: turns a transcript into the text of a chat request."""


def build_prompt(transcript, instruction):
    """The host's instruction, then the transcript; the transcript alone
    when there is no instruction."""
    if instruction:
        return f"{instruction}\n\n{transcript}"
    return f"{transcript}"
