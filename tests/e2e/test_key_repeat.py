"""A held arrow key for a minute: 6000 presses of Left and Right at a
hundred a second, in bursts of one direction or mixed, with the focus in the
text box and on the buttons. Throughout, the window shows one whole page
(one box lit, its label, its note); after every burst it shows the page the
presses imply, each page turn stopping at pages 1 and 10; and it keeps
answering."""

from __future__ import annotations

import random
import time
import unittest

from harness import pikkumerkki as app
from harness.crowd import StormTestCase

PRESSES = 6000
DELAY_MS = 10  # xdotool's pause after each press: a hundred presses a second


class KeyRepeatTest(StormTestCase):
    def test_a_minute_of_arrow_keys(self):
        rng = random.Random(6000)
        bursts = []
        total = 0
        while total < PRESSES:
            count = min(rng.randint(20, 400), PRESSES - total)
            kind = rng.choice(["Right", "Left", "mixed", "mixed"])
            keys = [kind if kind != "mixed" else rng.choice(["Left", "Right"])
                    for _ in range(count)]
            # Now and then Tab first: the focus moves on, to a button or back to the text.
            tab = ["Tab"] if rng.random() < 0.3 else []
            bursts.append(([1 if key == "Right" else -1 for key in keys],
                           lambda keys=tab + keys: self.session.x(
                               "xdotool", "key", "--delay", str(DELAY_MS), *keys)))
            total += count
        started = time.monotonic()
        page = self.storm(bursts)
        took = time.monotonic() - started
        self.assertGreater(took, PRESSES * DELAY_MS / 1000, "the presses came too fast")

        # Still answering: a click turns the page at once; every note is on its page.
        if page == app.PAGES:
            self.click(app.COMMAND1)
            page -= 1
        else:
            self.click(app.COMMAND2)
            page += 1
        self.wait_settled(page, "a click after the storm")
        self.click(app.TEXT1)
        self.session.key(*["Left"] * (page - 1))
        self.wait_settled(1, "paging back to page 1")
        for page in range(2, app.PAGES + 1):
            self.session.key("Right")
            self.wait_settled(page, "Right")


if __name__ == "__main__":
    unittest.main(verbosity=2)
