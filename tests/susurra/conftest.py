from support.susurra_rig import rig  # noqa: F401  (the fixture)
