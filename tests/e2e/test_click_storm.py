"""A storm of clicks on "<--" and "-->": hundreds of clicks a hundred a
second, in runs on one button and then the other, many of them on a button
already disabled at page 1 or 10. Every click on an enabled button turns one
page, however close it follows the one before (a double click is two
clicks); throughout, the window shows one whole page; after every run it
shows the page the clicks imply."""

from __future__ import annotations

import random
import unittest

from harness import pikkumerkki as app
from harness.crowd import StormTestCase

CLICKS = 600
DELAY_MS = 10  # xdotool's pause after each click


class ClickStormTest(StormTestCase):
    def test_hundreds_of_fast_clicks_on_the_arrows(self):
        rng = random.Random(600)
        client = self.window.geometry()
        bursts = []
        total = 0
        forward = True
        while total < CLICKS:
            count = min(rng.randint(1, 40), CLICKS - total)
            button = app.COMMAND2 if forward else app.COMMAND1
            x, y = button.centre
            # Anywhere on the button: a little off its centre each time.
            x += rng.randint(-20, 20)
            y += rng.randint(-15, 15)
            bursts.append(([1 if forward else -1] * count,
                           lambda x=x, y=y, count=count: self.session.x(
                               "xdotool", "mousemove", str(client.x + x), str(client.y + y),
                               "click", "--repeat", str(count), "--delay", str(DELAY_MS), "1")))
            total += count
            forward = not forward if rng.random() < 0.7 else forward
        page = self.storm(bursts)
        # The keys page as before.
        self.session.key("Left" if page > 1 else "Right")
        self.wait_settled(page - 1 if page > 1 else 2, "a key after the storm")


if __name__ == "__main__":
    unittest.main(verbosity=2)
