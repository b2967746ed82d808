# SPDX-License-Identifier: MIT
"""The pages of parport web in a real browser (Debian's chromium, headless, through selenium and
chromium-driver), on a simulated port: each panel at a desktop's size and at a phone's, and who
the server lets in. Every wait is bounded and ends as soon as what it waits for is there.

Usage: web.py PARPORT_WEB WATCH_REGISTER [SCREENSHOT_DIR]
Exit status 77 (skipped) when chromium, chromium-driver or python3-selenium is missing.
"""
import http.client
import http.server
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

SKIP = 77
for program in ("chromium", "chromedriver"):
    if not shutil.which(program):
        print(f"skipped: no {program} (packages chromium, chromium-driver)")
        sys.exit(SKIP)
try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("skipped: no python3-selenium")
    sys.exit(SKIP)

PUERTO = 888
PATIENCE = float(os.environ.get("E2E_PATIENCE", "20"))  # seconds, for anything but a promise
server_program = sys.argv[1]
watch_register = sys.argv[2]
shots = sys.argv[3] if len(sys.argv) > 3 else None
work = tempfile.mkdtemp()
sim = os.path.join(work, "io-space")
with open(sim, "wb") as f:
    f.write(bytes(65536))

passed = 0
failed = 0


def check(name, ok, seen=""):
    global passed, failed
    if ok:
        passed += 1
        print(f"ok {name}")
    else:
        failed += 1
        print(f"FAIL {name}" + (f": {seen}" if seen else ""))
    return ok


def register():
    with open(sim, "rb") as f:
        f.seek(PUERTO)
        return f.read(1)[0]


def set_register(value):
    with open(sim, "r+b") as f:
        f.seek(PUERTO)
        f.write(bytes([value]))


def until(condition, seconds=PATIENCE):
    """Whether condition() came true within seconds, looked at every millisecond."""
    deadline = time.monotonic() + seconds
    while True:
        if condition():
            return True
        if time.monotonic() > deadline:
            return False
        time.sleep(0.001)


def start_server(*options):
    """The server, with Qt's HTTP and WebSocket modules asked to write their debug lines (which
    would hold the token): its standard error goes to a file, returned beside it."""
    env = dict(os.environ, INPOUT32_DEVICE="sim:" + sim, XDG_RUNTIME_DIR=work, LANG="C",
               QT_LOGGING_RULES="qt.httpserver*.debug=true;qt.websockets*.debug=true")
    env.pop("LANGUAGE", None)
    errors = tempfile.NamedTemporaryFile(dir=work, suffix=".err", delete=False)
    process = subprocess.Popen([server_program, "--listen", "127.0.0.1:0", *options],
                               stdout=subprocess.PIPE, stderr=errors, env=env, text=True)
    process.errors = errors.name
    ready, _, _ = select.select([process.stdout], [], [], PATIENCE)
    line = process.stdout.readline().strip() if ready else ""
    if not line.startswith(("http://", "https://")):
        process.kill()
        print("FAIL the server printed no address:", line, open(errors.name).read())
        sys.exit(1)
    return process, line


def token_unlogged(process, address):
    token = urllib.parse.parse_qs(urllib.parse.urlsplit(address).query)["token"][0]
    check("the token is on no line of standard error", token not in open(process.errors).read())


def request(address, path, headers=None, token=True):
    """A plain request as another program would make it: status and body."""
    parts = urllib.parse.urlsplit(address)
    connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=PATIENCE)
    sent = {"Host": parts.netloc}
    if token:
        sent["Cookie"] = "parport_web=" + urllib.parse.parse_qs(parts.query)["token"][0]
    sent.update(headers or {})
    connection.request("GET", path, headers=sent)
    response = connection.getresponse()
    return response.status, response.read().decode("utf-8", "replace")


def browser(width, height):
    options = webdriver.ChromeOptions()
    # The certificate of the TLS case is the test's own.
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--lang=es",
                     "--ignore-certificate-errors",
                     f"--window-size={width},{height}", f"--user-data-dir={work}/chromium"):
        options.add_argument(argument)
    options.add_experimental_option("prefs", {"intl.accept_languages": "es"})
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
    driver.screen = (width, height)
    emulate(driver)
    return driver


def emulate(driver):
    """The page's own size as the screen gives it (a headless window may be wider than asked),
    in the tab at hand."""
    width, height = driver.screen
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1,
                            "mobile": width < 500})


def new_tab(driver):
    driver.switch_to.new_window("tab")
    emulate(driver)


def wait_for(driver, condition):
    try:
        return WebDriverWait(driver, PATIENCE, poll_frequency=0.01).until(condition)
    except Exception:  # the check that follows says what was missing
        return None


def lamp_lit(driver, prefix, n):
    lamp = driver.find_element(By.ID, f"{prefix}-{n}")
    return "on" in lamp.get_attribute("class").split()


def open_panel(driver, address, name):
    """Opens a panel in a new tab, and waits for its load step (the port at 0)."""
    set_register(0x5A)
    new_tab(driver)
    driver.get(address.replace("/?", f"/{name}?"))
    return until(lambda: register() == 0)


def close_tab(driver, home):
    driver.close()
    driver.switch_to.window(home)


def botones(driver, address, home, size):
    check(f"{size} botones: opened, its load wrote 0", open_panel(driver, address, "botones"))
    check(f"{size} botones: the token left the address", "token" not in driver.current_url,
          driver.current_url)
    button = driver.find_element(By.ID, "boton-3")
    check(f"{size} botones: the button is named Bit 3", button.text == "Bit 3", button.text)
    button.click()
    check(f"{size} botones: Bit 3 wrote 8", until(lambda: register() == 8), str(register()))
    lamp = wait_for(driver, lambda d: lamp_lit(d, "Shape2", 3) and d.find_element(By.ID, "Shape2-3"))
    check(f"{size} botones: lamp 3 lit and told so",
          lamp is not None and lamp.get_attribute("aria-label") == "Luz del bit 3: encendida")
    set_register(0x81)
    check(f"{size} botones: a value from outside reaches the lamps",
          wait_for(driver, lambda d: lamp_lit(d, "Shape2", 0) and lamp_lit(d, "Shape2", 7)
                   and not lamp_lit(d, "Shape2", 3)) is not None)
    # By the keyboard: Bit 5 focused and pressed with the space bar.
    driver.find_element(By.ID, "boton-5").send_keys(Keys.SPACE)
    check(f"{size} botones: Bit 5 by the keyboard writes 8 + 32", until(lambda: register() == 40),
          str(register()))
    check(f"{size} botones: the page fits the screen's width",
          driver.execute_script("return document.documentElement.scrollWidth <= window.innerWidth"))
    if shots and size == "phone":
        driver.save_screenshot(os.path.join(shots, "web-botones.png"))
    close_tab(driver, home)
    check(f"{size} botones: closing the tab leaves 0 within 3 s", until(lambda: register() == 0, 3),
          str(register()))


def datos(driver, address, home, size):
    check(f"{size} datos: opened, its load wrote 0", open_panel(driver, address, "datos"))
    box = driver.find_element(By.ID, "escribirdatos")
    box.send_keys("77")
    check(f"{size} datos: 77 typed reaches the register", until(lambda: register() == 77),
          str(register()))
    check(f"{size} datos: the read-back number says 77",
          wait_for(driver, lambda d: d.find_element(By.ID, "leerdatos").text == "77") is not None)
    box.send_keys(Keys.BACKSPACE, Keys.BACKSPACE, "300")
    dialog = wait_for(driver, lambda d: d.find_element(By.ID, "message").get_attribute("open")
                      is not None and d.find_element(By.ID, "message"))
    check(f"{size} datos: 300 shows the refusal in a modal box",
          dialog is not None and "El Dato no es Valido" in dialog.text
          and "Error al escribir En El Puerto" in dialog.text,
          dialog.text if dialog else "no box")
    if shots and size == "phone":
        driver.save_screenshot(os.path.join(shots, "web-datos-refusal.png"))
    driver.find_element(By.ID, "message-ok").click()
    check(f"{size} datos: once closed, the box is empty and 0 written",
          wait_for(driver, lambda d: d.find_element(By.ID, "escribirdatos").get_attribute("value")
                   == "") is not None and until(lambda: register() == 0), str(register()))
    box.send_keys("5")
    check(f"{size} datos: the box works again", until(lambda: register() == 5), str(register()))
    if shots and size == "phone":
        driver.save_screenshot(os.path.join(shots, "web-datos.png"))
    driver.find_element(By.ID, "Command4").click()
    check(f"{size} datos: Salir writes 0", until(lambda: register() == 0, 3), str(register()))
    check(f"{size} datos: the page says its panel ended",
          wait_for(driver, lambda d: d.find_element(By.ID, "ended").text != "") is not None)
    close_tab(driver, home)


def efecto(driver, address, home, size):
    check(f"{size} efecto: opened, its load wrote 0", open_panel(driver, address, "efecto"))
    driver.find_element(By.ID, "boton2").click()
    check(f"{size} efecto: its sequence starts", until(lambda: register() != 0), str(register()))
    # Read every 200 us by watch_register, which says "gap" where two reads were more than
    # 0.5 ms apart (a step at the slow end takes longer than that): two values with no gap
    # between them are two steps in a row, and each such pair must be the next step to the left.
    watched = subprocess.run([watch_register, sim, str(PUERTO), "400", "0.5"],
                             capture_output=True, text=True, timeout=PATIENCE).stdout.split()
    pairs = [(a, b) for a, b in zip(watched, watched[1:]) if "gap" not in (a, b)]
    wrong = [(a, b) for a, b in pairs if int(b) != (int(a) * 2 if a != "128" else 1)]
    check(f"{size} efecto: left rotation writes 1, 2, 4 ... in order",
          len(pairs) >= 16 and not wrong, f"{len(pairs)} pairs in a row, out of order: {wrong[:5]}")
    check(f"{size} efecto: its button is down",
          driver.find_element(By.ID, "boton2").get_attribute("aria-pressed") == "true")
    if shots and size == "phone":
        driver.save_screenshot(os.path.join(shots, "web-efecto.png"))
    # The bound: one sequence may run on this server; a second page's is refused with a message.
    home_of_first = driver.current_window_handle
    check(f"{size} efecto: a second page opens beside it", open_panel_keep(driver, address))
    driver.find_element(By.ID, "boton1").click()
    dialog = wait_for(driver, lambda d: d.find_element(By.ID, "message").get_attribute("open")
                      is not None and d.find_element(By.ID, "message"))
    check(f"{size} efecto: a sequence past the bound is refused on the page",
          dialog is not None and "secuencias en marcha" in dialog.text,
          dialog.text if dialog else "no box")
    close_tab(driver, home_of_first)
    # The second page's end wrote 0; the first one's sequence runs on, and writes over it.
    check(f"{size} efecto: the first page's sequence runs on", until(lambda: register() != 0),
          str(register()))
    if size == "desktop":
        driver.find_element(By.ID, "mnmain").click()
        driver.find_element(By.ID, "mnexit").click()
        how = "its menu"
    else:
        driver.find_element(By.ID, "Slider1").send_keys(Keys.CONTROL, "s")
        how = "Ctrl+S"
    check(f"{size} efecto: Salir from {how} leaves 0", until(lambda: register() == 0, 3),
          str(register()))
    check(f"{size} efecto: and its page says it ended",
          wait_for(driver, lambda d: d.find_element(By.ID, "ended").text != "") is not None)
    close_tab(driver, home)


def open_panel_keep(driver, address):
    """A second efecto page, while the first one's sequence runs."""
    new_tab(driver)
    driver.get(address.replace("/?", "/efecto?"))
    return wait_for(driver, lambda d: d.find_element(By.ID, "boton1")) is not None


def descendants(pid):
    """The processes below pid, children first."""
    found = []
    for task in os.listdir(f"/proc/{pid}/task"):
        for child in open(f"/proc/{pid}/task/{task}/children").read().split():
            found += [int(child)] + descendants(int(child))
    return found


def lost(driver, address, home):
    """A page that stops answering (its browser frozen, as a phone that goes out of range) has
    its panel ended, and 0 written, 3 s after it was last heard from."""
    check("lost: opened, its load wrote 0", open_panel(driver, address, "botones"))
    driver.find_element(By.ID, "boton-6").click()
    check("lost: Bit 6 wrote 64", until(lambda: register() == 64), str(register()))
    browser_processes = descendants(driver.service.process.pid)
    for pid in browser_processes:
        os.kill(pid, signal.SIGSTOP)
    try:
        frozen = time.monotonic()
        # 3 s from the last answer, which came at most a second before the freeze.
        check("lost: a page not heard from for 3 s leaves 0", until(lambda: register() == 0, 4.5),
              str(register()))
        check("lost: and not before 2 s", time.monotonic() - frozen >= 2.0)
    finally:
        for pid in browser_processes:
            os.kill(pid, signal.SIGCONT)
    check("lost: the page says its panel ended",
          wait_for(driver, lambda d: d.find_element(By.ID, "ended").text != "") is not None)
    close_tab(driver, home)


def tls(driver, home):
    """Over TLS (--cert, --key): the page, its WebSocket and its cookie, which is Secure."""
    if not shutil.which("openssl"):
        print("skipped: no openssl to make the TLS case's certificate")
        return
    key, certificate = os.path.join(work, "key.pem"), os.path.join(work, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                    "-out", certificate, "-days", "1", "-subj", "/CN=localhost"],
                   check=True, capture_output=True)
    process, address = start_server("--cert", certificate, "--key", key)
    try:
        check("tls: the address is https", address.startswith("https://"), address)
        check("tls: opened, its load wrote 0", open_panel(driver, address, "botones"))
        cookie = driver.get_cookie("parport_web")
        check("tls: the cookie is Secure, HttpOnly, SameSite=Strict",
              cookie is not None and cookie.get("secure") and cookie.get("httpOnly")
              and cookie.get("sameSite") == "Strict", str(cookie))
        driver.find_element(By.ID, "boton-3").click()
        check("tls: Bit 3 wrote 8", until(lambda: register() == 8), str(register()))
        check("tls: lamp 3 lit", wait_for(driver, lambda d: lamp_lit(d, "Shape2", 3)) is not None)
        close_tab(driver, home)
        check("tls: closing the tab leaves 0 within 3 s", until(lambda: register() == 0, 3),
              str(register()))
    finally:
        process.terminate()
        process.wait(PATIENCE)


def refusals(address):
    parts = urllib.parse.urlsplit(address)
    for name, path, headers, token in (
        ("no token", "/botones", {}, False),
        ("a wrong token", "/botones", {"Cookie": "parport_web=" + "0" * 64}, False),
        ("a wrong token in the address", "/botones?token=" + "1" * 64, {}, False),
        ("a foreign Origin", "/botones", {"Origin": "http://evil.example"}, True),
        ("a foreign Host", "/botones", {"Host": f"evil.example:{parts.port}"}, True),
        ("a Host on another port", "/botones", {"Host": f"127.0.0.1:{parts.port + 1}"}, True),
    ):
        status, body = request(address, path, headers, token)
        check(f"{name} gets a plain 403", status == 403 and body.strip() == "Forbidden",
              f"{status} {body[:80]}")
    status, body = request(address, "/botones")
    check("the token in its cookie lets the page in", status == 200 and "Bit 3" in body, str(status))
    status, body = request(address, "/botones", {"Accept-Language": "en-GB,en;q=0.9,es;q=0.5"})
    check("a browser that asks for English first gets English",
          "Parallel Port Control: Buttons" in body and "Bit 3 light: off" in body)
    status, body = request(address, "/datos", {"Accept-Language": "es-ES,en;q=0.5"})
    check("a browser that asks for Spanish first gets Spanish", "Valor a Escribir" in body)


def untrusted(driver, address):
    """A page's messages are checked on the server: from a page of ours, a WebSocket that sends
    what no page of ours sends has its panel ended (closed with 1008, policy violation) and the
    port at 0, never a value it asked for."""
    driver.get(address)
    driver.set_script_timeout(PATIENCE)
    for path, message in (
        ("/ws/botones", '{"bit": 9, "down": true}'),
        ("/ws/botones", '{"bit": -1, "down": true}'),
        ("/ws/botones", '{"bit": 2.5, "down": true}'),
        ("/ws/botones", '{"bit": "3", "down": true}'),
        ("/ws/botones", '{"bit": 3}'),
        ("/ws/botones", "not JSON"),
        ("/ws/botones", "[1, 2]"),
        ("/ws/datos", '{"text": "12345"}'),
        ("/ws/datos", '{"text": 77}'),
        ("/ws/efecto", '{"posicion": 101}'),
        ("/ws/efecto", '{"posicion": -1}'),
        ("/ws/efecto", '{"sentido": "arriba"}'),
        ("/ws/efecto", '{"x": ' + '1' * 600 + '}'),
    ):
        outcome = driver.execute_async_script(
            "const [path, message, done] = arguments;"
            "const s = new WebSocket('ws://' + location.host + path);"
            "let sent = false;"
            "s.onmessage = () => { if (!sent) { sent = true; s.send(message); } };"
            "s.onclose = e => done({code: e.code, sent: sent});", path, message)
        check(f"untrusted: {path} {message[:40]} ends its panel",
              outcome["sent"] and outcome["code"] in (1008, 1009) and register() == 0,
              f"{outcome} register {register()}")


def oversized(address):
    """A request past the bound on unread bytes is cut off, unanswered."""
    parts = urllib.parse.urlsplit(address)
    connection = socket.create_connection((parts.hostname, parts.port), timeout=PATIENCE)
    answer = b""
    try:
        connection.sendall(f"GET / HTTP/1.1\r\nHost: {parts.netloc}\r\nX-Big: ".encode()
                           + b"a" * 200000)
        while True:
            got = connection.recv(4096)
            if not got:
                break
            answer += got
    except (ConnectionResetError, BrokenPipeError):
        pass
    finally:
        connection.close()
    check("a request past 16 KiB is cut off unanswered", answer == b"", answer[:60])


def foreign_socket(driver, address):
    """A page of another site (another port on the same machine: the same site for cookies)
    opens the server's WebSocket: it is closed, and the port is not touched."""
    folder = tempfile.mkdtemp(dir=work)
    with open(os.path.join(folder, "index.html"), "w") as f:
        f.write("<!DOCTYPE html><title>other</title>")
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *arguments):
            pass

    handler = lambda *a, **k: Quiet(*a, directory=folder, **k)
    other = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=other.serve_forever, daemon=True).start()
    port = urllib.parse.urlsplit(address).port
    set_register(0x5A)
    driver.get(f"http://127.0.0.1:{other.server_port}/index.html")
    driver.set_script_timeout(PATIENCE)
    outcome = driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        f"const s = new WebSocket('ws://127.0.0.1:{port}/ws/botones');"
        "let got = [];"
        "s.onmessage = e => got.push(e.data);"
        "s.onclose = e => done({code: e.code, got: got});")
    other.shutdown()
    check("a page of another site has its WebSocket closed, told nothing",
          outcome["code"] != 1000 and outcome["got"] == [], str(outcome))
    check("and the port untouched", register() == 0x5A, str(register()))


def main():
    process, address = start_server("--sequences", "1")
    try:
        refusals(address)
        oversized(address)
        for size, (width, height) in (("desktop", (1280, 900)), ("phone", (390, 844))):
            driver = browser(width, height)
            try:
                driver.get("about:blank")
                home = driver.current_window_handle
                botones(driver, address, home, size)
                datos(driver, address, home, size)
                efecto(driver, address, home, size)
                if size == "phone":
                    driver.get(address)
                    links = [a.text for a in driver.find_elements(By.CSS_SELECTOR, "ul.start a")]
                    check("the start page links the panels by name",
                          links == ["botones", "datos", "efecto"], str(links))
                    if shots:
                        driver.save_screenshot(os.path.join(shots, "web-start.png"))
                    foreign_socket(driver, address)
                    untrusted(driver, address)
                    lost(driver, address, home)
                    tls(driver, home)
            finally:
                driver.quit()
    finally:
        process.terminate()
        try:
            process.wait(PATIENCE)
        except subprocess.TimeoutExpired:
            process.kill()
    token_unlogged(process, address)
    shutil.rmtree(work, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


main()
