"""`make demo`: open a replay (or a synthetic one) and print what vesk reads from it."""

import argparse

import vesk._vesk as m


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--demo")
    args = ap.parse_args()
    print(f"module {m.__name__}: {m.__doc__}")


if __name__ == "__main__":
    main()
