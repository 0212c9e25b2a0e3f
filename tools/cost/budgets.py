"""What the cost tools share: figures held against their bounds, and the verdict."""

import sys


class Verdict:
    """Collects the figures that are over their bounds, and ends the run on them."""

    def __init__(self):
        self.failures = []

    def hold(self, what, value, bound, saying):
        """Notes `what` as over budget if `value` is past `bound`; `saying` words
        the figure and its bound, as in "1.2 s, more than 1 s"."""
        if value > bound:
            self.failures.append(f"{what}: {saying}")

    def give(self):
        """Prints each figure over its bound, and exits 1 if there was one, else 0."""
        for failure in self.failures:
            print("over budget:", failure)
        sys.exit(1 if self.failures else 0)
