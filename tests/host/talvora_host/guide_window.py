"""The host's guide window: a page of the application shown in a window of
its own. The stand-in shows nothing; it keeps every window it was asked
for, and `start` marks the waiting ones as shown, where the host's window
loop would run until they are closed."""


class Window:
    def __init__(self, title, url, width, height):
        self.title = title
        self.url = url
        self.width = width
        self.height = height
        self.shown = False

    def __repr__(self):
        return f"Window({self.title!r}, {self.url!r}, {self.width}x{self.height}, shown={self.shown})"


windows = []  # every window asked for, in order
starts = 0    # how often the window loop was started


def create_window(title, url, width=800, height=600):
    window = Window(title, url, width, height)
    windows.append(window)
    return window


def start():
    global starts
    starts += 1
    for window in windows:
        window.shown = True


def reset():
    global starts
    windows.clear()
    starts = 0
