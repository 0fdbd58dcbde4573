"""Runs the printing test program against a private print service.

    run_printing_tests.py PROGRAM [ARGUMENT...]

Starts a private CUPS (cups.py), runs PROGRAM offscreen with the service's
client environment, and does what the program asks on the way: put the service
in a fault and mend it, and collect the finished jobs with their pages read
back from the PDFs. Exits with the program's status, or 1 when the service
was left running or the machine's own CUPS files changed. On a failure the
scheduler's log is shown; PIKKUMERKKI_KEEP_CUPS=1 keeps its directory, and
after a success the printed PDFs, for a look.
"""

from __future__ import annotations

import contextlib
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

from harness import cups

# Seconds: the program is killed after this (a benchmark may ask for longer).
PROGRAM_TIME_LIMIT = float(os.environ.get("PIKKUMERKKI_PROGRAM_TIME_LIMIT", "240"))


def machine_cups_state() -> dict[str, str]:
    """A fingerprint of the machine's own CUPS files, which must not change."""
    state = {}
    for root, _, files in os.walk("/etc/cups"):
        for name in sorted(files):
            path = os.path.join(root, name)
            try:
                with open(path, "rb") as file:
                    state[path] = hashlib.sha256(file.read()).hexdigest()
            except OSError as error:
                state[path] = f"unreadable: {error.strerror}"
    return state


def pages_answer(pdf: str) -> list[dict]:
    return [{"width": layout.width, "height": layout.height, "lines": lines,
             "boxes": [[line.text, line.x_min, line.y_min, line.x_max, line.y_max]
                       for line in layout.lines]}
            for lines, layout in zip(cups.read_pages(pdf), cups.read_layout(pdf))]


def document_pages(document: str) -> list[dict]:
    """A document a printer got: a PDF read back, or a PWG raster's first
    sheet (its size only: raster holds no text)."""
    size = cups.raster_page_size(document)
    if size:
        return [{"width": size[0], "height": size[1], "lines": [], "boxes": []}]
    return pages_answer(document)


def job_answer(service: cups.PrivateCups, job: cups.Job, sent: bool = False) -> dict:
    answer = {"id": job.id, "queue": job.queue, "completed": job.state == cups.COMPLETED,
              "pages": pages_answer(job.pdf) if job.pdf else []}
    if sent:
        document = service.document_of(job.id)
        answer["sent"] = pages_answer(document) if document else []
    return answer


DRIVERLESS_QUEUE = "Verkkotulostin"


class Driverless:
    """The driverless printer of a run, made on the first request for it."""

    def __init__(self, service: cups.PrivateCups, stack: contextlib.ExitStack):
        self.service = service
        self.stack = stack
        self.printer: cups.PrinterSimulator | None = None
        self.fault = ""

    def _offline(self) -> None:
        """While the printer holds a job for being off, the queue says so, as
        CUPS's backends mark a printer that does not answer."""
        reason = cups.PRINTER_FAULTS["offline"]
        while self.fault == "offline":
            if self.printer.holding():
                reasons = self.service.printer_attributes(DRIVERLESS_QUEUE).get(
                    "printer-state-reasons", [])
                if reason not in reasons:
                    self.service.set_state_reasons(DRIVERLESS_QUEUE, reason)
            time.sleep(0.2)

    def serve(self, op: str, request: dict) -> dict:
        if op == "everywhere":
            if self.printer:
                raise cups.CupsError("one driverless printer a run")
            formats = cups.RASTER_ONLY if request.get("raster-only") else cups.PDF_AND_RASTER
            self.printer = self.stack.enter_context(
                cups.PrinterSimulator(os.path.join(self.service.dir, "simulator"), formats))
            self.service.add_everywhere_queue(DRIVERLESS_QUEUE, self.printer,
                                              tuple(request.get("queue-options", [])))
            if request.get("user-options"):
                self.service.set_user_options(
                    f"Dest {DRIVERLESS_QUEUE} {request['user-options']}")
            return {"queue": DRIVERLESS_QUEUE}
        if not self.printer:
            raise cups.CupsError("no driverless printer yet")
        if op == "printer-fault":
            self.fault = request["name"]
            if self.fault == "switched-off":
                # The device itself is gone: whatever CUPS makes of it is CUPS's own.
                self.printer.switch_off()
                return {}
            self.printer.hold(cups.PRINTER_FAULTS[self.fault])
            if self.fault == "offline":
                threading.Thread(target=self._offline, daemon=True).start()
            return {}
        if op == "printer-mend":
            if self.fault == "switched-off":
                self.fault = ""
                self.printer.switch_on()
                return {}
            offline, self.fault = self.fault == "offline", ""
            if offline:
                time.sleep(0.3)  # the marking has stopped
                self.service.set_state_reasons(DRIVERLESS_QUEUE, "none")
            self.printer.release()
            return {}
        if op == "received":
            deadline = time.monotonic() + request.get("timeout", 20)
            while len(self.printer.received()) < request.get("count", 1):
                if time.monotonic() > deadline:
                    raise cups.CupsError("the printer did not get the job in time")
                time.sleep(0.05)
            return {"jobs": [{"id": job, "media": media, "pages": document_pages(document)}
                             for job, document, media in self.printer.received()]}
        raise cups.CupsError(f"unknown request {op!r}")


class Passwords:
    """The print server of a run that asks for a user name and password,
    made on the first request for it: the program's service either has a
    queue for it ("remote") or is it ("direct": the program's connections go
    to it)."""

    def __init__(self, service: cups.PrivateCups, stack: contextlib.ExitStack):
        self.service = service
        self.stack = stack
        self.server: cups.PasswordServer | None = None

    def serve(self, op: str, request: dict) -> dict:
        if op == "password-server":
            if self.server:
                raise cups.CupsError("one password server a run")
            self.server = self.stack.enter_context(cups.PasswordServer())
            if request["way"] == "remote":
                queue = self.service.add_remote_queue(self.server)
            elif request["way"] == "direct":
                self.service.front_door.upstream = ("127.0.0.1", self.server.port)
                queue = cups.QUEUE
            else:
                raise cups.CupsError(f"unknown way {request['way']!r}")
            return {"queue": queue, "user": cups.PASSWORD_USER, "password": cups.PASSWORD}
        if not self.server:
            raise cups.CupsError("no password server yet")
        if op == "password-server-jobs":
            return {"jobs": [job_answer(self.server, job) for job in self.server.collect()]}
        if op == "files-with":
            # Every file of both services that holds the text.
            needle = request["text"].encode()
            found = []
            for top in (self.service.dir, self.server.dir):
                for root, _, names in os.walk(top):
                    for name in names:
                        path = os.path.join(root, name)
                        with contextlib.suppress(OSError):
                            with open(path, "rb") as file:
                                if needle in file.read():
                                    found.append(path)
            return {"files": found}
        raise cups.CupsError(f"unknown request {op!r}")


def serve(service: cups.PrivateCups, request: dict, driverless: Driverless,
          passwords: Passwords) -> dict:
    op = request.get("op")
    if op in ("everywhere", "printer-fault", "printer-mend", "received"):
        return driverless.serve(op, request)
    if op in ("password-server", "password-server-jobs", "files-with"):
        return passwords.serve(op, request)
    if op == "user-options":
        service.set_user_options(f"Dest {cups.QUEUE} {request['options']}")
        return {}
    if op == "failing-queue":
        return {"queue": service.add_failing_queue(request["kind"], request["policy"])}
    if op == "cancel-job":
        service.cancel_job(request["id"])
        return {}
    if op == "collect":
        return {"jobs": [job_answer(service, job, request.get("sent", False))
                         for job in service.collect()]}
    if op == "start-job":
        job_id = service.start_job(request["name"], held=request.get("held", False))
        service.collect()  # seen: later collects tell only what the program prints
        return {"id": job_id}
    if op == "unfinished-jobs":
        return {"jobs": [job.id for job in service.jobs() if job.state not in cups.TERMINAL]}
    if op == "pdf-files":
        return {"files": service.pdf_files()}
    if op == "queue":
        return {"queue": cups.QUEUE, "holds-every-job": service.device == "file"}
    if op == "fault":
        service.fault(request["name"], **({"delay": request["delay"]} if "delay" in request
                                          else {}))
        return {}
    if op == "door":
        return {"stalled-at-job": service.front_door.stalled_at_job.is_set(),
                "delayed-answers": service.front_door.delayed_answers}
    if op == "mend":
        service.mend()
        return {}
    if op == "end-hang":
        service.end_hang()
        return {}
    raise cups.CupsError(f"unknown request {op!r}")


def run(program: list[str]) -> int:
    before = machine_cups_state()
    started = time.monotonic()
    keep = bool(os.environ.get("PIKKUMERKKI_KEEP_CUPS"))
    with cups.PrivateCups(keep_on_failure=keep) as service, contextlib.ExitStack() as stack:
        print(f"print service in {service.dir} ({service.device}), "
              f"ready in {time.monotonic() - started:.2f} s", flush=True)
        status = run_program(service, program, Driverless(service, stack),
                             Passwords(service, stack))
        directory = service.dir
        if status != 0:
            print(f"--- {Path(program[0]).name} ended with status {status}"
                  + (f" ({signal.Signals(-status).name})" if status < 0 else ""), flush=True)
            # What the scheduler said, for the failure's story.
            print("--- the scheduler's error log, last lines:\n" + service.log_tail(40),
                  flush=True)
            if keep:
                print(f"kept for a look: {directory}", flush=True)
                raise SystemExit(status if status > 0 else 1)
        elif keep:
            shutil.copytree(service.out_dir, directory + ".kept")
            print(f"printed PDFs kept in {directory}.kept", flush=True)
    problems = []
    if cups.stray_schedulers(directory):
        problems.append("a private cupsd is still running")
    if any(cups.session_processes(session) for session in service.sessions):
        problems.append("a process the private cupsd started is still running")
    if machine_cups_state() != before:
        problems.append("the machine's /etc/cups changed")
    for problem in problems:
        print(f"FAIL: {problem}", file=sys.stderr)
    print(f"done in {time.monotonic() - started:.1f} s", flush=True)
    if status != 0:
        return status if status > 0 else 1
    return 1 if problems else 0


def run_program(service: cups.PrivateCups, program: list[str], driverless: Driverless,
                passwords: Passwords) -> int:
    """Runs the program with the service's environment and serves its
    requests until it ends; returns its exit status."""
    answers_read, answers_write = os.pipe()
    requests_read, requests_write = os.pipe()
    env = service.client_env()
    env["QT_QPA_PLATFORM"] = "offscreen"
    env["PIKKUMERKKI_HARNESS_FDS"] = f"{answers_read},{requests_write}"
    process = subprocess.Popen(program, env=env, pass_fds=(answers_read, requests_write))
    os.close(answers_read)
    os.close(requests_write)
    timer = threading.Timer(PROGRAM_TIME_LIMIT, process.kill)
    timer.start()
    try:
        with os.fdopen(requests_read, "r", encoding="utf-8") as requests, \
                os.fdopen(answers_write, "w", encoding="utf-8") as answers:
            for line in requests:
                try:
                    answer = serve(service, json.loads(line), driverless, passwords)
                except Exception as error:  # told to the program, which fails
                    answer = {"error": f"{type(error).__name__}: {error}"}
                answers.write(json.dumps(answer) + "\n")
                answers.flush()
        return process.wait()
    finally:
        timer.cancel()
        if process.poll() is None:
            process.kill()
            process.wait()


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    sys.exit(run(sys.argv[1:]))
