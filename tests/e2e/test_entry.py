"""The process entry: arguments, exit codes and the log a run leaves."""
import unittest

from vnmachine import MachineTest


class NoArguments(MachineTest):
    def test_only_program_name_exits_87_without_log(self):
        res = self.machine.vninst()
        self.assertEqual(res.code, 87)
        self.assertEqual(self.machine.log_text(), "")


if __name__ == "__main__":
    unittest.main()
