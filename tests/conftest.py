import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# The host's modules (stand-ins) and the shared test helpers.
for path in (os.path.join(HERE, "host"), HERE):
    if path not in sys.path:
        sys.path.insert(0, path)

import talvora_lib  # noqa: E402

# The suite tests the installed build, never the source tree.
_source_tree = os.path.join(os.path.dirname(HERE), "talvora_lib")
assert os.path.dirname(os.path.abspath(talvora_lib.__file__)) != _source_tree, (
    "talvora_lib was imported from the source folder; install the package and run pytest from its script")
