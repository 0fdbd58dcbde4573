"""The main window as the window manager sees it: place, size, caption, icon,
and a fixed size that no resize or maximize attempt changes."""

from __future__ import annotations

import unittest

from harness import pikkumerkki as app
from harness.pikkumerkki import CLIENT, MainWindowTestCase, empty_text
from harness.rows import tests_per_row
from harness.xsession import RESIZE_ATTEMPTS

# _MOTIF_WM_HINTS bits.
MWM_HINTS_FUNCTIONS, MWM_HINTS_DECORATIONS = 0x1, 0x2
MWM_FUNC_ALL, MWM_FUNC_RESIZE, MWM_FUNC_MINIMIZE, MWM_FUNC_MAXIMIZE, MWM_FUNC_CLOSE = (
    0x1, 0x2, 0x8, 0x10, 0x20)
MWM_DECOR_ALL, MWM_DECOR_MAXIMIZE = 0x1, 0x40


class WindowPropertiesTest(MainWindowTestCase):
    def test_client_area_at_its_place_and_size(self):
        self.assertEqual(self.window.geometry(), CLIENT)
        # The whole frame is on the screen, title bar included.
        frame = self.window.frame()
        self.assertGreaterEqual(min(frame.x, frame.y), 0, frame)
        self.assertLessEqual(frame.right, self.session.screen.right, frame)
        self.assertLessEqual(frame.bottom, self.session.screen.bottom, frame)

    def test_caption(self):
        self.assertEqual(self.window.property("_NET_WM_NAME"), f'"{app.MAIN_TITLE}"')
        self.assertEqual(self.window.property("WM_NAME"), f'"{app.MAIN_TITLE}"')
        # What the WM shows in the title bar.
        self.assertEqual(self.window.property("_NET_WM_VISIBLE_NAME"), f'"{app.MAIN_TITLE}"')

    def test_icon_is_a_32_by_32_picture(self):
        found = self.window.icons()
        self.assertIsNotNone(found, "no _NET_WM_ICON")
        self.assertIn((32, 32), found, f"icon sizes {sorted(found)}")
        pixels = found[(32, 32)]
        self.assertEqual(len(pixels), 32 * 32)
        opaque = [p for p in pixels if p >> 24 == 0xFF]
        # A picture: opaque pixels of more than one colour, and a transparent margin.
        self.assertGreater(len({p & 0xFFFFFF for p in opaque}), 1)
        self.assertLess(len(opaque), len(pixels))

    def test_fixed_size_without_maximize_function(self):
        hints = self.window.property("WM_NORMAL_HINTS") or ""
        self.assertIn("program specified minimum size: 256 by 280", hints)
        self.assertIn("program specified maximum size: 256 by 280", hints)

        flags, functions, decorations = (
            int(v, 16) for v in self.window.property_list("_MOTIF_WM_HINTS")[:3])
        self.assertTrue(flags & MWM_HINTS_FUNCTIONS, "Motif hints name no functions")
        self.assertFalse(functions & MWM_FUNC_ALL, "functions are given as 'all but'")
        self.assertFalse(functions & MWM_FUNC_MAXIMIZE, f"maximize in {functions:#x}")
        self.assertTrue(functions & MWM_FUNC_CLOSE, f"no close in {functions:#x}")
        self.assertTrue(functions & MWM_FUNC_MINIMIZE, f"no minimize in {functions:#x}")
        if flags & MWM_HINTS_DECORATIONS:
            self.assertFalse(decorations & (MWM_DECOR_ALL | MWM_DECOR_MAXIMIZE),
                             f"decorations {decorations:#x}")

        actions = self.window.property_list("_NET_WM_ALLOWED_ACTIONS")
        for absent in ("_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                       "_NET_WM_ACTION_RESIZE"):
            self.assertNotIn(absent, actions)
        for present in ("_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MOVE"):
            self.assertIn(present, actions)


class FixedSizeTest(MainWindowTestCase):
    """Every way of making the window bigger leaves the client 256x280 where it
    was, unmaximized, and drawn as before. One test for each way (added below)."""

    def attempt(self, resize) -> None:
        resize(self.window)
        self.session.sync_window_manager()
        self.assertEqual(self.window.geometry(), CLIENT)
        state = self.window.property_list("_NET_WM_STATE") or []
        for maximized in ("_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT",
                          "_NET_WM_STATE_FULLSCREEN"):
            self.assertNotIn(maximized, state)
        self.wait_page(1, "the resize attempt")
        self.window.wait_for(lambda shot: empty_text(shot) and shot.pixel(*app.TEXT_AREA.centre)
                             == app.YELLOW, "the text box to be drawn as before")


tests_per_row(FixedSizeTest, {f"{name} changes nothing": resize
                              for name, resize in RESIZE_ATTEMPTS.items()}, "attempt")


if __name__ == "__main__":
    unittest.main(verbosity=2)
