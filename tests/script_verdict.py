"""The end that the suite's scripts share: each counts its own verdict, so that one
lost in Wine or a pipe still fails its test."""

import sys


def give(test, failures, passed):
    """Prints each of `failures` as `test`'s, and exits 1 if there was one; otherwise
    says what `test` found, `passed`, and returns."""
    for failure in failures:
        print(f"{test}:", failure, file=sys.stderr)
    if failures:
        sys.exit(1)
    print(f"{test}: {passed}")
