"""Pikkumerkki as a screen reader meets it: through AT-SPI, on a private
session bus with the AT-SPI bus launcher and registry, in a private X server.

The program is started as on a desktop where a screen reader runs (the
launcher says so on the session bus); a screen reader's client finds its
windows and controls by their Finnish names and roles, reads their states,
pages and types through AT-SPI and hears the events it would speak; and a
person with the keyboard alone goes through the program while the client
follows the focus.
"""

from __future__ import annotations

import time
import unittest

from harness import pikkumerkki as app
from harness.accessibility import (AccessibilityBus, Role, State, children, delete_text, describe,
                                   has, insert_text)
from harness.accessibility_case import (DIALOG_ROLES, LOOK, MAIN_CONTROLS, MENU_BUTTONS,
                                        WINDOW_ROLES, AccessibilityTestCase, indicator_name,
                                        note_name)
from harness.xsession import XSession, wait_until


class ScreenReaderTest(AccessibilityTestCase):
    def test_windows_and_controls_by_name_and_role(self):
        self.assertEqual(self.app.get_name(), "pikkumerkki")
        self.assertIn(self.main.get_role(), WINDOW_ROLES, describe(self.main))
        for name, role, description in MAIN_CONTROLS:
            with self.subTest(control=name):
                control = self.control(name, role)
                if description is None:
                    self.assertTrue(control.get_description(), f"{name} has no description")
                else:
                    self.assertEqual(control.get_description(), description)
        # Nothing in the window that a screen reader could only call by its kind.
        for control in children(self.main):
            with self.subTest(control=describe(control)):
                self.assertTrue(control.get_name())
                self.assertNotIn(control.get_role(), {Role.FILLER, Role.UNKNOWN, Role.PANEL})
        self.assertEqual(len(children(self.main)), len(MAIN_CONTROLS))

    def test_states_on_the_first_and_last_pages(self):
        note, back, forward = (self.note_box(), self.control("Edellinen sivu"),
                               self.control("Seuraava sivu"))
        for state in (State.FOCUSED, State.FOCUSABLE, State.EDITABLE, State.MULTI_LINE):
            self.assertTrue(has(note, state), f"the note box is not {state.value_nick}")
        for state in (State.ENABLED, State.SENSITIVE):
            with self.subTest(state=state.value_nick):
                self.assertFalse(has(back, state), "'<--' on page 1")
                self.assertTrue(has(forward, state), "'-->' on page 1")
                for name in ("Valikko", "Lopeta"):
                    self.assertTrue(has(self.control(name), state), name)

        self.page_by_action("Seuraava sivu", 2)
        self.reader.wait(lambda: has(back, State.SENSITIVE), "'<--' sensitive on page 2")
        self.assertTrue(has(back, State.ENABLED))
        for page in range(3, 11):
            self.page_by_action("Seuraava sivu", page)
        self.reader.wait(lambda: not has(forward, State.SENSITIVE), "'-->' insensitive on page 10")
        self.assertFalse(has(forward, State.ENABLED))
        self.assertTrue(has(back, State.SENSITIVE))
        self.assertTrue(has(note, State.FOCUSED), "paging by actions took the focus")

        # The insensitive button does nothing when a screen reader presses it:
        # the next page shown is the one "<--" leads to, and no other was named.
        since = self.reader.mark()
        with self.assertRaises(AssertionError):  # Qt refuses the action
            self.reader.act(forward)
        self.page_by_action("Edellinen sivu", 9)
        self.assertEqual(self.names_heard(since, Role.TEXT), [note_name(9)])
        self.reader.wait(lambda: "Viesti: 9" in self.names_heard(since, Role.LABEL),
                         "the label to announce 'Viesti: 9'")
        self.assertEqual(sorted(self.names_heard(since, Role.LABEL)),
                         sorted(["Viesti: 9", indicator_name(9, 9), indicator_name(10, 9)]))

    def test_paging_by_actions_is_announced(self):
        note, back = self.note_box(), self.control("Edellinen sivu")
        for page, button, other in ((2, "Seuraava sivu", 1), (1, "Edellinen sivu", 2)):
            with self.subTest(page=page):
                since = self.page_by_action(button, page)
                self.reader.wait(lambda: f"Viesti: {page}" in self.names_heard(since, Role.LABEL),
                                 f"the label to announce 'Viesti: {page}'")
                self.assertEqual(self.names_heard(since, Role.TEXT), [note_name(page)])
                # The label, and the two boxes that changed, say so; nothing else does.
                self.reader.wait(lambda: len(self.names_heard(since, Role.LABEL)) >= 3,
                                 "the boxes to announce their new names")
                self.assertEqual(sorted(self.names_heard(since, Role.LABEL)),
                                 sorted([f"Viesti: {page}", indicator_name(page, page),
                                         indicator_name(other, page)]))
                self.assertEqual(self.control(f"Viesti: {page}", Role.LABEL).get_name(),
                                 f"Viesti: {page}")
                self.control(indicator_name(page, page), Role.LABEL)
                self.control(indicator_name(other, page), Role.LABEL)
                # A notification of the new page, which screen readers speak
                # wherever the focus is, as it is shown: both pages are empty.
                shown = self.reader.wait(
                    lambda: [e.name for e in self.reader.heard("object:state-changed:showing", since)
                             if e.role == Role.NOTIFICATION and e.detail1 == 1],
                    "a notification of the new page to be shown")
                self.assertEqual(shown, [f"Viesti: {page}, tyhjä sivu"])
                # "<--" tells that it changed: sensitive on page 2, not on page 1.
                sensitive = self.reader.wait(
                    lambda: [e.detail1 for e in self.reader.heard(
                        "object:state-changed:sensitive", since) if e.name == "Edellinen sivu"],
                    "'<--' to announce its new state")
                self.assertEqual(sensitive, [int(page == 2)])
                self.assertEqual(has(back, State.SENSITIVE), page == 2)
                self.assertEqual(note.get_name(), note_name(page))

    def test_typing_and_reading_through_the_text_interfaces(self):
        note = self.note_box()
        self.assertEqual(self.reader.text(note), "")
        since = self.reader.mark()
        text = "Hei, ääkköset ja €!"
        self.assertTrue(insert_text(note, 0, text))
        self.wait_text(note, text)
        inserted = self.reader.heard("object:text-changed:insert", since)
        self.assertTrue(inserted, "no text-changed event for the insert")
        self.assertTrue(insert_text(note, 3, " sinä"))
        self.assertTrue(delete_text(note, 0, 5))
        self.wait_text(note, "inä, ääkköset ja €!")

        # Each page keeps its note: read back through AT-SPI after paging.
        self.page_by_action("Seuraava sivu", 2)
        self.wait_text(note, "")
        self.assertTrue(insert_text(note, 0, "Toinen sivu"))
        self.wait_text(note, "Toinen sivu")
        self.page_by_action("Edellinen sivu", 1)
        self.wait_text(note, "inä, ääkköset ja €!")
        self.page_by_action("Seuraava sivu", 2)
        self.wait_text(note, "Toinen sivu")
        # And the screen shows what AT-SPI says: page 2 lit, text in the box.
        shot = self.program.window.wait_for(lambda s: app.shows_page(s, 2) and s, "page 2 shown")
        self.assertTrue(app.text_lines(shot), "the note box shows no text")

    def test_menu_and_about_windows_through_actions(self):
        note = self.note_box()
        insert_text(note, 0, "Ensimmäinen")
        self.page_by_action("Seuraava sivu", 2)
        insert_text(note, 0, "Toinen")
        self.wait_text(note, "Toinen")

        since = self.reader.mark()
        self.reader.act(self.control("Valikko"))
        menu = self.reader.window(self.app, app.MENU_TITLE)
        self.assertIn(menu.get_role(), DIALOG_ROLES, describe(menu))
        self.reader.wait(lambda: app.MENU_TITLE in [e.name for e in self.reader.heard(
            "window:activate", since)], "the menu window to announce its activation")
        buttons = [c for c in children(menu) if c.get_role() == Role.PUSH_BUTTON]
        self.assertEqual([b.get_name() for b in buttons], MENU_BUTTONS)
        for button in buttons:
            self.assertTrue(button.get_description(), f"{button.get_name()} has no description")
        self.wait_focus("Uusi", Role.PUSH_BUTTON, since)

        self.reader.act(self.control("Tietoja", window=menu))
        about = self.reader.window(self.app, "Tietoja")
        self.assertIn(about.get_role(), DIALOG_ROLES, describe(about))
        self.control("Talvoron logo", Role.IMAGE, about)
        for label in ("TALVORO", "Pikkumerkki", "Pikkumerkki, versio 1.0"):
            self.control(label, Role.LABEL, about)
        close = self.control("Sulje", window=about)
        self.assertTrue(close.get_description())
        self.reader.act(close)
        self.wait_gone(about, "the About window")

        # "Uusi" empties every page and shows page 1.
        self.reader.act(self.control("Uusi", window=menu))
        self.wait_name(note, note_name(1))
        self.wait_text(note, "")
        self.page_by_action("Seuraava sivu", 2)
        self.wait_text(note, "")
        self.reader.act(self.control("Sulje", window=menu))
        self.wait_gone(menu, "the menu window")

    # Qt 6.4 asks whether a screen reader runs once, when the program starts:
    # a screen reader started later finds the program only after a restart.
    # Later Qt versions follow the status; then this fails, and can go.
    def test_a_screen_reader_started_later_misses_a_running_program(self):
        self.bus.set_status("ScreenReaderEnabled", False)
        self.addCleanup(self.bus.set_status, "ScreenReaderEnabled", True)
        # One notebook per session: the one already running goes first.
        self.program.process.terminate()
        self.program.wait_exit()
        later = self.enterContext(self.session.program([str(app.BINARY)], app.MAIN_TITLE,
                                                       env=self.program_env()))
        self.bus.set_status("ScreenReaderEnabled", True)
        with self.assertRaisesRegex(AssertionError, "on the accessibility bus"):
            self.reader.application(later.pid, timeout=3)

    def test_keyboard_alone(self):
        session, note = self.session, self.note_box()
        self.program.window.wait_active()
        self.assertTrue(has(note, State.FOCUSED))
        session.type("Hei")
        self.wait_text(note, "Hei")

        session.key("Right")  # the arrow keys page from anywhere in the window
        self.wait_name(note, note_name(2))
        self.wait_text(note, "")
        session.type("Kaksi")
        self.wait_text(note, "Kaksi")
        session.key("Left")
        self.wait_name(note, note_name(1))
        self.wait_text(note, "Hei")
        session.key("Right")
        self.wait_name(note, note_name(2))
        self.assertTrue(has(note, State.FOCUSED))

        since = self.reader.mark()
        session.key("Tab")
        self.wait_focus("Edellinen sivu", Role.PUSH_BUTTON, since)
        since = self.reader.mark()
        session.key("space")  # "<--" pages back, and on page 1 it is insensitive
        self.wait_name(note, note_name(1))
        self.wait_focus(note_name(1), Role.TEXT, since)  # the focus goes to the note box
        self.wait_text(note, "Hei")

        # Where the focus moved by itself, a person looks before the next key:
        # keys that come at once still belong to the presses before the move.
        time.sleep(LOOK)
        since = self.reader.mark()
        session.key("Tab")  # "<--" is insensitive: on to "Valikko"
        self.wait_focus("Valikko", Role.PUSH_BUTTON, since)
        since = self.reader.mark()
        session.key("space")
        menu = self.reader.window(self.app, app.MENU_TITLE)
        self.wait_focus("Uusi", Role.PUSH_BUTTON, since)
        time.sleep(LOOK)
        since = self.reader.mark()
        session.key("Tab")
        self.wait_focus("Tulosta", Role.PUSH_BUTTON, since)

        # Without a print service a message says so; it takes the focus from
        # nobody, and keys meant for the menu stay there.
        since = self.reader.mark()
        session.key("space")
        message = self.reader.window(self.app, "Tulostus")
        self.assertIn(message.get_role(), DIALOG_ROLES | {Role.ALERT}, describe(message))
        texts = [label.get_name() for label in self.reader.find_all(message, role=Role.LABEL)]
        self.assertIn("Muistiinpanoja ei tulostettu.", texts)
        self.assertIn("Tulostuspalveluun ei saada yhteyttä.", texts)
        self.assertFalse(has(message, State.ACTIVE), "the message took the focus")
        self.assertTrue(has(self.control("Tulosta", window=menu), State.FOCUSED))

        since = self.reader.mark()
        session.key("Tab", "Tab")
        self.wait_focus("Sulje", Role.PUSH_BUTTON, since)
        since = self.reader.mark()
        session.key("space")
        self.wait_gone(menu, "the menu window")
        # The message stays until it is closed: by its "OK", as a screen reader presses it.
        self.assertTrue(has(message, State.SHOWING))
        self.reader.act(self.control("OK", window=message))
        self.wait_gone(message, "the print message")
        self.wait_focus("Valikko", Role.PUSH_BUTTON, since)  # back where it was
        self.program.window.wait_active()

        time.sleep(LOOK)
        since = self.reader.mark()
        session.key("Tab")
        self.wait_focus("Lopeta", Role.PUSH_BUTTON, since)
        session.key("space")
        self.assertEqual(self.program.wait_exit(), 0)


class StartAndStopTest(unittest.TestCase):
    """The stack starts from nothing and leaves nothing behind."""

    def test_launcher_registry_and_buses_end_with_the_session(self):
        with XSession() as session:
            with AccessibilityBus(session) as bus:
                env = {**bus.env, "CUPS_SERVER": str(session.tmp / "no-print-service")}
                with session.program([str(app.BINARY)], app.MAIN_TITLE, env=env):
                    # The program's registration starts the registry on the a11y bus.
                    wait_until(lambda: any("registr" in p for p in bus.live_processes()),
                               "the AT-SPI registry to start")
                    running = bus.live_processes()
                self.assertGreaterEqual(len(running), 4, running)
            self.assertEqual(bus.live_processes(), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
