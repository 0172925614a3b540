"""Stand-ins for the host application's modules that talvora_lib imports."""
