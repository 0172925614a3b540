from support.relaygate_fixtures import client_settings, service  # noqa: F401
