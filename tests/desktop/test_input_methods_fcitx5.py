"""Typing through fcitx5 in the real program, by real keys: Chinese
(pinyin), Korean (hangul), Japanese (kkc), Hindi (m17n's itrans) and
Vietnamese (unikey's Telex); the tests themselves are in
harness.inputmethod_case, beside IBus's."""

from __future__ import annotations

import unittest

from harness.inputmethod import Fcitx5
from harness import inputmethod_case
from harness.inputmethod_case import FCITX5_COMPOSED, FCITX5_SHIFTED, add_page_turns


@add_page_turns
class Fcitx5Test(inputmethod_case.InputMethodTest):
    FRAMEWORK = Fcitx5
    COMPOSED = FCITX5_COMPOSED
    SHIFTED = FCITX5_SHIFTED
    PINYIN = "pinyin"
    ARROWS_END = ("Escape", "")


if __name__ == "__main__":
    unittest.main(verbosity=2)
