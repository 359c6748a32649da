"""Power cuts at any point of an installation's life, through restarts: an install of 1,000 files with
one in use, the uninstallation, the cleanup service's run at the restart after it, the engine's
installation of itself and its removal with the last product. Each run is cut at points drawn with a
seed (the N-th line its full log gains, or the N-th folder the service deletes); the machine boots,
the user runs the same command again where there is one, and after the restart the machine must be
as an uninterrupted run left it: files, the registry of the engine and the products in both views,
the cleanup services and renames, the cleanup list; a second product, installed first, whole.

VN_CRASH_POINTS (all phases together, default 5), VN_CRASH_SEED, VN_CRASH_PHASES (names, comma
separated) and VN_CRASH_FILES (files of the installed product) choose the sample; tools/crash-suite.sh
runs the full one."""
import os
import sys
import unittest

from interruption import Boot, GoneEntries, LogLines, cut_at, draw_points
from lifecycle_chain import PHASES, LifecycleChain, Outcome

# Shares of the points: the runs with more steps get more of them.
WEIGHTS = {"install": 3, "uninstall": 2, "cleanup service": 2, "self-installation": 1.5, "self-removal": 1.5}
POINTS = int(os.environ.get("VN_CRASH_POINTS", "5"))
SEED = os.environ.get("VN_CRASH_SEED", "17")
CHOSEN = [name.strip() for name in os.environ.get("VN_CRASH_PHASES", ",".join(PHASES)).split(",")
          if name.strip()]


def points_per_phase():
    weights = {name: WEIGHTS[name] for name in CHOSEN}
    total = sum(weights.values())
    return {name: max(1, round(POINTS * weight / total)) for name, weight in weights.items()}


class CrashConsistency(LifecycleChain):
    outcomes = []

    @classmethod
    def tearDownClass(cls):
        print_table(cls.outcomes)
        super().tearDownClass()

    def interrupted(self, phase, point):
        """One cut at the point, the boot, the user's second run, the restart; the faults against the
        uninterrupted run."""
        m = self.machine
        m.restore(phase)
        if phase == "cleanup service":
            boot = Boot(m)
            outcome = Outcome(phase, point, cut_at(m, GoneEntries(m.unix_path(self.A.data_folder)), point,
                                                   boot.running))
            boot.proc.wait()
        else:
            self.restart()
            steps = LogLines(m)
            running = self.command(phase, start=True)
            outcome = Outcome(phase, point, cut_at(m, steps, point, running.running))
            running.reap()
        self.restart()
        return self.run_again(phase, outcome)

    def run_phase(self, phase):
        if phase not in CHOSEN:
            self.skipTest(f"{phase} is not among VN_CRASH_PHASES")
        ref = self.reference(phase)
        points = draw_points(SEED, phase, ref.steps, points_per_phase()[phase])
        failed = []
        for point in points:
            outcome = self.interrupted(phase, point)
            self.outcomes.append(outcome)
            print(f"{phase} cut at step {point} of {ref.steps}{'' if outcome.met else ' (after the end)'}: "
                  f"{'; '.join(outcome.faults) or 'survived'}", file=sys.stderr, flush=True)
            if outcome.faults:
                failed.append(outcome)
        self.assertEqual([], [(o.point, o.faults) for o in failed])

    def test_1_install_of_1000_files_with_one_in_use(self):
        self.run_phase("install")

    def test_2_uninstall(self):
        self.run_phase("uninstall")

    def test_3_cleanup_service_at_the_restart(self):
        self.run_phase("cleanup service")

    def test_4_self_installation(self):
        self.run_phase("self-installation")

    def test_5_self_removal_with_the_last_product(self):
        self.run_phase("self-removal")


def print_table(outcomes):
    print("\npower cuts survived, by phase (seed %s)" % SEED, file=sys.stderr)
    print(f"{'phase':<20}{'points':>8}{'survived':>10}{'after the end':>15}", file=sys.stderr)
    for phase in PHASES:
        mine = [o for o in outcomes if o.phase == phase]
        if mine:
            print(f"{phase:<20}{len(mine):>8}{sum(not o.faults for o in mine):>10}"
                  f"{sum(not o.met for o in mine):>15}", file=sys.stderr)
    print(f"{'all':<20}{len(outcomes):>8}{sum(not o.faults for o in outcomes):>10}"
          f"{sum(not o.met for o in outcomes):>15}", file=sys.stderr, flush=True)


if __name__ == "__main__":
    unittest.main()
