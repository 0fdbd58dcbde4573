"""The same keys through IBus into the note box and Qt's box: Chinese
(libpinyin), Korean (hangul), Japanese (kkc), Hindi (m17n's itrans),
Vietnamese (unikey's Telex).

Every case is typed into the note box and into Qt's own plain text box
(harness.composing_case), and what each holds is compared exactly; where
Qt's box is wrong, the case says so, and the note box is held to the right
text. Prose of each language whose typing is deterministic is typed as its
users type it and must come back exactly.
"""

from __future__ import annotations

import unittest

from harness import composing_case
from harness.composing_case import Case, add_cases
from harness.inputmethod import InputMethod

US = ("us",)
CASES = [
    Case("libpinyin", US, "nihao zaijian ", "你好再见"),
    # Shift in the midst of a syllable (ㅆ) ends nothing.
    Case("hangul", US, "goTek ", "했다 "),
    Case("hangul", US, "dlTdj ", "있어 "),
    Case("hangul", US, "gksrmf{Return}", "한글\n"),
    Case("kkc", US, "nihongo {Return}", "日本語"),
    # Long vowels with Shift: the half letter before them stays composing.
    Case("m17n:hi:itrans", US, "merA hindI ", "मेरा हिन्दी "),
    Case("Unikey", US, "ddepj Vieetj Nam ", "đẹp Việt Nam "),
]


class IBusTwoBoxesTest(composing_case.EngineProse, composing_case.TwoBoxesTestCase):
    FRAMEWORK = InputMethod
    KEY_DELAY = 0.01
    KOREAN, HINDI, VIETNAMESE = "hangul", "m17n:hi:itrans", "Unikey"


add_cases(IBusTwoBoxesTest, CASES)

if __name__ == "__main__":
    unittest.main(verbosity=2)
