"""Runs at the same time: an install while the cleanup service carries out the list at the restart, two
runs of the same product, an install and an uninstall of the same product, eight products of 1,000
entries each. Each ends as some order of the same runs one after another would have ended it: the
list after the runs, and the machine after the restart; no entry is lost."""
import re
import shutil
import sys
import time
import unittest

from interruption import Boot, LogLines, engine_pids
from machinestate import CLEANUP_INI, capture, effective_entries, read_list
from products import Product
from test_reliability import product_script
from vnmachine import EXE, FIXTURES, MachineTest

SUCCESS = (0, 1)
WAITER = r"C:\RaceTools\exitcode.exe"
TEMP_BASE = r"C:\Program Files (x86)\Varnex\Temp"


class Races(MachineTest):
    X = Product("X", 20, data=1000)
    Y = Product("Y", 20)
    Z = Product("Z", 1000)
    P = Product("P", 200)
    KEYS = tuple(p.key[len("HKLM\\"):] for p in (X, Y, Z, P))
    races = []

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        m = cls.machine
        m.full_logs()
        # Unsigned test cabinets: the signature gate is the trust suites' subject.
        m.oem_mode()
        m.snapshot("clean")
        m.restart()
        cls.X.stage(m)
        assert m.wine(*cls.X.install_args()).code == 0
        m.restart()
        cls.X.make_data(m)
        cls.X.stage(m)
        assert m.wine(*cls.X.uninstall_args()).code == 1
        # X's entries wait for the cleanup service of the next start, after a program that keeps the
        # service at work for a while: X was the engine's last product, and the service removes the
        # engine's folder only after it.
        waiter = m.unix_path(WAITER)
        waiter.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(FIXTURES / "exitcode.exe", waiter)
        listed = m.unix_path(CLEANUP_INI)
        listed.write_bytes(f"[{{VNRACE-WAIT}}]\r\n{WAITER}=2,0 20000\r\n".encode("latin-1") + listed.read_bytes())
        m.snapshot("service due")
        m.restart()
        cls.P.stage(m)
        assert m.wine(*cls.P.install_args()).code == 0
        m.restart()
        m.snapshot("P installed")

    @classmethod
    def tearDownClass(cls):
        print(f"\nraces run: {len(cls.races)}", file=sys.stderr, flush=True)
        super().tearDownClass()

    def stage_in(self, product, kit):
        """The product's setup package unpacked into a kit folder of its own; its engine and script."""
        m = self.machine
        product.stage(m)
        shutil.copytree(m.unix_path(m.KIT), m.unix_path("C:\\" + kit), dirs_exist_ok=True)
        return (rf"C:\{kit}\vninst.exe", "/install", rf"C:\{kit}\{product.name}.inf")

    def outcome(self, restarts=1):
        """The list's entries now, and the machine after the restarts (left on)."""
        m = self.machine
        listed = effective_entries(m, read_list(m))
        for _ in range(restarts):
            m.restart()
        m.power_cut()
        state = capture(m, self.KEYS)
        m.restart()
        return listed, state

    def serial(self, snapshot, *steps, restarts=1):
        """The outcome of the steps one after another, from the snapshot."""
        m = self.machine
        m.restore(snapshot)
        m.restart()
        codes = [step() for step in steps]
        return codes, self.outcome(restarts)

    def assert_as_some_order(self, got, orders):
        """got: (codes, (listed, state)); orders: name -> the same of one serial order."""
        codes, (listed, state) = got
        faults = {}
        for name, (serial_codes, (serial_listed, serial_state)) in orders.items():
            found = state.differences(serial_state)
            if listed != serial_listed:
                found.append(f"list: missing {sorted(serial_listed - listed)[:5]}, "
                             f"extra {sorted(listed - serial_listed)[:5]}")
            if [code in SUCCESS for code in codes] != [code in SUCCESS for code in serial_codes]:
                found.append(f"exit codes {codes}, one after another {serial_codes}")
            if not found:
                return
            faults[name] = found
        self.fail(f"no order of the runs gives this end (exit codes {codes}): {faults}")

    def start_logs_afresh(self):
        shutil.rmtree(self.machine.log_dir, ignore_errors=True)

    def assert_each_run_held_the_product(self, runs):
        """Runs that overlapped may still end as some order would: each run's log says it held the runs
        of its product."""
        held = [line for line in self.machine.log_messages() if line.endswith("for running this product")]
        self.assertEqual(runs, len(held), "runs that held the product's runs")

    def waiting(self):
        return any(argv and argv[0].lower().endswith("exitcode.exe") for _, argv in self.machine.processes())

    # The service carries out the list it took over: the engine's folder, whose last product was X,
    # goes. The install waits for it, or its run list and engine copy would go with the folder.
    def test_install_while_the_cleanup_service_runs_the_list(self):
        m = self.machine

        def after_the_service():
            m.wait()
            self.Y.stage(m)
            return m.wine(*self.Y.install_args()).code

        orders = {"service, then install": self.serial("service due", after_the_service)}
        self.races.append("install during the cleanup service's run")
        m.restore("service due")
        self.Y.stage(m)
        boot = Boot(m)
        while not self.waiting() and boot.running():
            time.sleep(0.05)
        self.assertTrue(self.waiting(), "the service did not start its program")
        code = m.wine(*self.Y.install_args()).code
        boot.proc.wait()
        m.wait()
        self.assert_as_some_order(([code], self.outcome()), orders)

    def cleanup_service_on_demand(self):
        """The due cleanup service made one that starts when asked, not at the boot; its name. Written
        into the machine's registry file while the machine is off: any program started boots it."""
        registry = self.machine.prefix / "system.reg"
        text = registry.read_text(encoding="latin-1")
        key = re.search(r"^\[System\\\\CurrentControlSet\\\\Services\\\\(\d+vninstcleanup)\][^\n]*\n(.*?)\n\n", text,
                        re.M | re.S)
        self.assertIsNotNone(key, "no cleanup service is due")
        body = key.group(2).replace('"Start"=dword:00000002', '"Start"=dword:00000003')
        registry.write_text(text[:key.start(2)] + body + text[key.end(2):], encoding="latin-1")
        return key.group(1)

    def start_service(self, name):
        self.assertEqual(self.machine.wine("net", "start", name).code, 0)

    # The service that starts while an install goes on (a deployment tool that starts setups early in the
    # boot) waits for it: the install's list and engine copy are in the installer folder the list deletes.
    # The install, finding the service running, registers one of its own for the next start, which
    # finds nothing left and goes with its folder at the restart after: the machine is compared then.
    def test_cleanup_service_that_starts_during_an_install(self):
        m = self.machine

        def install():
            self.Z.stage(m)
            return m.wine(*self.Z.install_args()).code

        def service():
            self.start_service(name)
            m.wait()
            return 0

        m.restore("service due")
        name = self.cleanup_service_on_demand()
        m.snapshot("service on demand")
        orders = {"install, then service": self.serial("service on demand", install, service, restarts=2),
                  "service, then install": self.serial("service on demand", service, install, restarts=2)}
        self.races.append("the cleanup service starting during an install")
        m.restore("service on demand")
        m.restart()
        self.Z.stage(m)
        steps = LogLines(m)
        run = m.start(*self.Z.install_args())
        while steps() < 200 and run.proc.poll() is None:
            time.sleep(0.05)
        self.start_service(name)
        self.assertTrue(engine_pids(m), "the install ended before the service started")
        code = run.wait().code
        m.wait()
        self.assert_as_some_order(([code, 0], self.outcome(restarts=2)), orders)

    def test_two_runs_of_one_product_at_once(self):
        m = self.machine
        args = lambda kit: self.stage_in(self.P, kit)
        orders = {"one, then the other": self.serial("clean", lambda: m.wine(*args("kit1")).code,
                                                     lambda: m.wine(*args("kit2")).code)}
        self.races.append("two installs of one product")
        m.restore("clean")
        m.restart()
        first, second = args("kit1"), args("kit2")
        self.start_logs_afresh()
        runs = [m.start(*first), m.start(*second)]
        codes = [run.wait().code for run in runs]
        self.assert_each_run_held_the_product(2)
        self.assert_as_some_order((codes, self.outcome()), orders)

    def test_install_and_uninstall_of_one_product_at_once(self):
        m = self.machine

        def install():
            return m.wine(*self.stage_in(self.P, "kit1")).code

        def uninstall():
            self.P.stage(m)
            return m.wine(*self.P.uninstall_args()).code

        orders = {"install, then uninstall": self.serial("P installed", install, uninstall),
                  "uninstall, then install": self.serial("P installed", uninstall, install)}
        self.races.append("install and uninstall of one product")
        m.restore("P installed")
        m.restart()
        setup = self.stage_in(self.P, "kit1")
        self.P.stage(m)
        self.start_logs_afresh()
        runs = [m.start(*setup), m.start(*self.P.uninstall_args())]
        codes = [run.wait().code for run in runs]
        self.assert_each_run_held_the_product(2)
        self.assert_as_some_order((codes, self.outcome()), orders)

    def test_eight_products_of_1000_entries_at_once_lose_no_entry(self):
        m = self.machine
        m.restore("clean")
        m.restart()
        self.races.append("eight products of 1,000 entries")
        products = {}
        for n in range(8):
            app = f"{{VNRACE-{n}}}"
            folders = [rf"C:\Race{n}\f{i:04d}" for i in range(1000)]
            for folder in folders:
                m.unix_path(folder).mkdir(parents=True)
            script = m.unix_path(rf"C:\kit\race{n}.inf")
            script.parent.mkdir(parents=True, exist_ok=True)
            script.write_bytes(product_script(app, folders).encode())
            products[app] = (rf"C:\kit\race{n}.inf", folders)
        engine = m.install_kit_file(EXE, "vninst.exe")
        runs = {app: m.start(engine, "/install", script, "/DoNotDeleteSetupFiles")
                for app, (script, _) in products.items()}
        codes = {app: run.wait(timeout=900).code for app, run in runs.items()}
        self.assertEqual(codes, {app: 0 for app in products})
        listed = read_list(m)
        working = set()
        for app, (_, folders) in products.items():
            section = listed.get(app, {})
            self.assertEqual([f for f in folders if section.get(f) != "0"], [], app)
            own = [item for item in section if item.lower().startswith(TEMP_BASE.lower())]
            self.assertEqual(len(own), 1, (app, own))
            working.add(own[0].lower())
        self.assertEqual(len(working), len(products))
        self.assertEqual(len(m.services("vninstcleanup")), 1)
        m.restart()
        for app, (_, folders) in products.items():
            self.assertEqual([f for f in folders if m.unix_path(f).exists()], [], app)
        self.assertEqual(m.services("vninstcleanup"), [])


if __name__ == "__main__":
    unittest.main()
