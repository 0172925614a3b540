"""What the frame's test module imports: a base for its class statement and
a hook its functions call, which tests rebind on the module."""


class Base:
    pass


def stamp(value):
    return value
