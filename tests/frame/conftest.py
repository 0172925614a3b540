import importlib.util

import pytest

if importlib.util.find_spec("talvora_lib.frame_probe") is None:
    raise pytest.UsageError(
        "talvora_lib.frame_probe, the frame's test module, is not built: run the suite with tools/test.sh, "
        "which builds the package with TALVORA_TEST_MODULES=ON")
