# SPDX-License-Identifier: MIT
"""parport web with one botones page open in a headless chromium, on a simulated port: how long a
register change takes to reach the page's lamp (median and 99th percentile), the server's share
of one core while nobody touches the page, and its resident memory.

Usage: /usr/bin/python3 bench/web.py build/bin/parport-web [CHANGES [IDLE_SECONDS]]
"""
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

program = sys.argv[1]
changes = int(sys.argv[2]) if len(sys.argv) > 2 else 200
idle_seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 10
work = tempfile.mkdtemp()
sim = os.path.join(work, "io-space")
with open(sim, "wb") as f:
    f.write(bytes(65536))


def set_register(value):
    with open(sim, "r+b") as f:
        f.seek(888)
        f.write(bytes([value]))


env = dict(os.environ, INPOUT32_DEVICE="sim:" + sim, XDG_RUNTIME_DIR=work)
server = subprocess.Popen([program, "--listen", "127.0.0.1:0"], stdout=subprocess.PIPE,
                          env=env, text=True)
select.select([server.stdout], [], [], 20)
address = server.stdout.readline().strip()
options = webdriver.ChromeOptions()
for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                 f"--user-data-dir={work}/chromium"):
    options.add_argument(argument)
driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
try:
    driver.get(address.replace("/?", "/botones?"))
    deadline = time.monotonic() + 20
    while driver.execute_script("return document.getElementById('Shape2-0') === null"):
        assert time.monotonic() < deadline, "the page did not open"
    # The page notes, on the wall clock, when lamp 0's state changes.
    driver.execute_script("""
        window.seen = [];
        new MutationObserver(() => window.seen.push(Date.now()))
            .observe(document.getElementById('Shape2-0'), {attributes: true,
                                                          attributeFilter: ['class']});""")
    time.sleep(1)
    latencies = []
    for i in range(changes):
        before = len(driver.execute_script("return window.seen"))
        written = time.time() * 1000
        set_register(1 if i % 2 == 0 else 0)
        while True:
            seen = driver.execute_script("return window.seen")
            if len(seen) > before:
                latencies.append(seen[before] - written)
                break
            assert time.time() * 1000 - written < 5000, "a change never reached the lamp"
    latencies.sort()
    p99 = latencies[min(len(latencies) - 1, int(0.99 * len(latencies)))]
    print(f"lamp latency over {changes} changes: median {statistics.median(latencies):.1f} ms, "
          f"99th percentile {p99:.1f} ms (wall clock, ms resolution)")

    def ticks():
        fields = open(f"/proc/{server.pid}/stat").read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])

    hz = os.sysconf("SC_CLK_TCK")
    before, start = ticks(), time.monotonic()
    time.sleep(idle_seconds)
    share = 100 * (ticks() - before) / hz / (time.monotonic() - start)
    print(f"parport-web idle with one botones page open: {share:.2f}% of one core over "
          f"{idle_seconds:.0f} s")
    for line in open(f"/proc/{server.pid}/status"):
        if line.startswith("VmRSS"):
            print("parport-web resident memory:", line.split(":", 1)[1].strip())
finally:
    driver.quit()
    server.terminate()
    server.wait(20)
    shutil.rmtree(work, ignore_errors=True)
