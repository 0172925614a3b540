"""The host's audio block type."""


class AudioClip:
    """PCM frames with their format; measured and sliced like bytes."""

    def __init__(self, frames, channels, sample_width, frame_rate):
        self.frames = bytes(frames)
        self.channels = channels
        self.sample_width = sample_width
        self.frame_rate = frame_rate

    def __len__(self):
        return len(self.frames)

    def __getitem__(self, index):
        return self.frames[index]

    def __repr__(self):
        return (f"AudioClip({len(self.frames)} bytes, {self.channels} ch, "
                f"{self.sample_width * 8} bit, {self.frame_rate} Hz)")
