import vesk._vesk as m


def test_module_imports():
    assert m.__name__ == "vesk._vesk" or m.__name__ == "_vesk"
