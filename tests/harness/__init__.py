"""The test harness: the sessions the tests run the program in (X servers
with window managers, Wayland compositors, session buses, screen readers,
input methods, print services) and what they read of it. Found through the
test runner's PYTHONPATH, which names the tests folder."""
