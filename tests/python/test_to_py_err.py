"""Library errors turned into Python exceptions, shown on synthetic errors.

The conversion is reached through the test-only module `_vesk_testing`.
"""

import errno
import os

import pytest

import _vesk_testing  # noqa: E402


errors = _vesk_testing


def raised(variant, value):
    with pytest.raises(Exception) as info:
        errors.raise_library_error(variant, value)
    return info.value


@pytest.mark.parametrize(
    ("variant", "value", "text"),
    [
        (
            "magic",
            b"NOTADEMO",
            "Invalid demo file: bad magic bytes [78, 79, 84, 65, 68, 69, 77, 79]",
        ),
        # The parse error's own text, without the "parse error: " of its display form.
        ("parse", "x", "Invalid demo file: x"),
        ("unknown_command", 99, "unknown command type: 99"),
        ("eof", 16, "unexpected end of data: needed 16 bits, have 3"),
        ("decompression", "corrupt input", "decompression error: corrupt input"),
        (
            "protobuf",
            None,
            "protobuf decode error: failed to decode Protobuf message: invalid tag value: 0",
        ),
        (
            "engine",
            None,
            "command at byte 16 (command Some(7), tick Some(2)): "
            "unexpected end of data: needed 80 bits, have 24",
        ),
    ],
)
def test_demo_errors_raise_invalid_demo_error(variant, value, text):
    error = raised(variant, value)
    cls = type(error)
    assert (cls.__module__, cls.__name__) == ("_vesk", "InvalidDemoError")
    assert cls.__bases__ == (Exception,)
    assert error.args == (text,)


@pytest.mark.parametrize(
    ("number", "cls"),
    [
        (errno.ENOENT, FileNotFoundError),
        (errno.EPERM, PermissionError),
        (errno.EACCES, PermissionError),
        (errno.ECONNREFUSED, ConnectionRefusedError),
        (errno.ECONNRESET, ConnectionResetError),
        (errno.ECONNABORTED, ConnectionAbortedError),
        (errno.EPIPE, BrokenPipeError),
        (errno.EEXIST, FileExistsError),
        (errno.EAGAIN, BlockingIOError),
        (errno.ENOTDIR, NotADirectoryError),
        (errno.EISDIR, IsADirectoryError),
        (errno.ETIMEDOUT, TimeoutError),
        (errno.EINTR, InterruptedError),
        (errno.ENOMEM, MemoryError),
        # Numbers without a class of their own.
        (errno.EIO, OSError),
        (errno.ENOSPC, OSError),
    ],
)
def test_io_errors_raise_the_class_of_their_number(number, cls):
    error = raised("io", number)
    assert type(error) is cls
    assert error.args == (f"{os.strerror(number)} (os error {number})",)
    if isinstance(error, OSError):
        # One argument only: the OSError attributes stay empty.
        assert (error.errno, error.strerror, error.filename) == (None, None, None)


def test_io_error_without_a_number_shows_its_own_message():
    error = raised("io", 0)
    assert type(error) is OSError
    assert len(error.args) == 1
    assert error.args[0] and "(os error" not in error.args[0]
