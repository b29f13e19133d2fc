"""The game-data catalog directory ("vesk-data")."""

import os
import pathlib

ENV_VAR = "VESK_DATA_DIR"


def update():
    """Return the path (str) of the catalog directory named by VESK_DATA_DIR.

    Raises:
        RuntimeError: If VESK_DATA_DIR is unset or empty, or does not name a directory.
    """
    value = os.environ.get(ENV_VAR)
    if not value:
        raise RuntimeError(f"{ENV_VAR} is not set: point it at a vesk-data catalog directory")
    if not pathlib.Path(value).is_dir():
        raise RuntimeError(f"{ENV_VAR}={value!r} is not a directory")
    return value
