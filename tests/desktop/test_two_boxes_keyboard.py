"""The same keys with no input method into the note box and Qt's box: Qt's
own compose of dead keys and Compose sequences, on the US international,
German, French and Finnish layouts and the US one with Compose on the right
Alt key.

Every case is typed into the note box and into Qt's own plain text box
(harness.composing_case), and what each holds is compared exactly; where
Qt's box is wrong, the case says so, and the note box is held to the right
text. Prose of each language whose typing is deterministic is typed as its
users type it and must come back exactly.
"""

from __future__ import annotations

import unittest

from harness import composing_case, prose
from harness.composing_case import Case, add_cases

COMPOSE = ("us", "", "compose:ralt")
CASES = [
    Case("", ("us", "intl"), "{dead_acute}E{dead_diaeresis}U{dead_circumflex}A{dead_grave}e ",
         "ÉÜÂè "),
    Case("", ("de",), "{dead_circumflex}A{dead_acute}E{dead_grave}e ", "ÂÉè "),
    Case("", ("fr",), "{dead_circumflex}E{dead_diaeresis}i{dead_circumflex}o ", "Êïô "),
    Case("", ("fi",), "{dead_acute}E{dead_diaeresis}U{dead_circumflex}A{dead_tilde}n ", "ÉÜÂñ "),
    Case("", COMPOSE, "{Multi_key}()){Multi_key}oe{Multi_key}'E ", "🄯œÉ "),
]


class KeyboardTwoBoxesTest(composing_case.LayoutProse, composing_case.TwoBoxesTestCase):
    KEY_DELAY = 0.005

    def test_french_prose(self):
        self.on_layout(("fr",), prose.FRENCH)


add_cases(KeyboardTwoBoxesTest, CASES)

if __name__ == "__main__":
    unittest.main(verbosity=2)
