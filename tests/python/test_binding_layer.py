"""The binding layer's argument matcher, borrow guard and GIL guard, through `_vesk_testing`."""

import threading

import pytest

import _vesk_testing  # noqa: E402
sample = _vesk_testing.sample_signature


def python_sample(a, b=None, *, c, d=None):
    """The signature the matcher is given, as CPython itself checks it."""
    return (a, b, c, d)


# CPython names the function in its messages by its qualified name.
python_sample.__qualname__ = "sample"


@pytest.mark.parametrize(
    ("args", "kwargs"),
    [
        ((1,), {"c": 3}),
        ((1, 2), {"c": 3, "d": 4}),
        ((), {"a": 1, "b": 2, "c": 3}),
        ((1,), {"d": 4, "c": 3, "b": 2}),
    ],
)
def test_matches_like_python(args, kwargs):
    assert sample(*args, **kwargs) == python_sample(*args, **kwargs)


@pytest.mark.parametrize(
    ("args", "kwargs"),
    [
        ((1,), {"c": 3, "z": 0}),
        ((1,), {"a": 2, "c": 3}),
        ((1, 2), {"b": 2, "c": 3}),
        ((1, 2, 3), {}),
        ((1, 2, 3), {"c": 3}),
        ((1, 2, 3), {"c": 3, "d": 4}),
        ((), {"c": 1}),
        ((), {}),
        ((1,), {}),
        ((1,), {"d": 1}),
    ],
)
def test_errors_read_like_python(args, kwargs):
    with pytest.raises(TypeError) as ours:
        sample(*args, **kwargs)
    with pytest.raises(TypeError) as cpython:
        python_sample(*args, **kwargs)
    assert ours.value.args == (str(cpython.value),)


def test_conversion_errors_name_the_argument():
    with pytest.raises(TypeError) as error:
        sample(1, c="x")
    assert error.value.args == ("argument 'c': 'str' object cannot be interpreted as an integer",)
    # Errors other than TypeError pass through unchanged.
    with pytest.raises(OverflowError) as overflow:
        sample(1, c=2**100)
    assert not str(overflow.value).startswith("argument")


def test_borrow_rules():
    obj = _vesk_testing.Borrowable()
    # Shared borrows stack; an exclusive one conflicts with any other.
    assert obj.with_shared(lambda: obj.with_shared(lambda: "nested")) == "nested"
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        obj.with_shared(lambda: obj.with_exclusive(lambda: None))
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        obj.with_exclusive(lambda: obj.with_exclusive(lambda: None))
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        obj.with_exclusive(lambda: obj.with_shared(lambda: None))

    # A failing holder still gives the borrow back.
    def fail():
        raise KeyError("boom")

    with pytest.raises(KeyError):
        obj.with_exclusive(fail)
    assert obj.with_exclusive(lambda: "free again") == "free again"


def test_conflicting_borrow_from_another_thread_fails_at_once():
    obj = _vesk_testing.Borrowable()
    held = threading.Event()
    release = threading.Event()

    def hold():
        held.set()
        # Waiting releases the interpreter lock while the borrow stays held.
        assert release.wait(timeout=60)

    holder = threading.Thread(target=obj.with_exclusive, args=(hold,))
    holder.start()
    try:
        assert held.wait(timeout=60)
        with pytest.raises(RuntimeError) as error:
            obj.with_shared(lambda: None)
        assert error.value.args == ("Already mutably borrowed",)
    finally:
        release.set()
        holder.join()
    assert obj.with_shared(lambda: "ok") == "ok"


def test_gil_guard_releases_and_takes_the_lock_back_on_every_path():
    assert _vesk_testing.gil_paths() == (False, True, True)
