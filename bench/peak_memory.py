#!/usr/bin/python3
"""peak_memory.py COMMAND...: runs COMMAND, passes its output through and adds the line
"peak_kb N": the largest resident size of COMMAND or of anything it waited for (wait4's rusage)."""
import os
import subprocess
import sys

process = subprocess.Popen(sys.argv[1:])
_, status, usage = os.wait4(process.pid, 0)
sys.stdout.flush()
print(f"peak_kb {usage.ru_maxrss}", flush=True)
sys.exit(os.waitstatus_to_exitcode(status))
