// SPDX-License-Identifier: MIT
// What a panel's page does: its controls send what the user does to the server over a
// WebSocket, and the register as read back comes the same way to the lamps. The server keeps
// the panel's state and checks every message; the page only shows and asks.
"use strict";

(function () {
  const body = document.body;
  const program = body.dataset.program;
  if (!program) return; // the start page

  const socket = new WebSocket(
    (location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/ws/" + program);
  const dialog = document.getElementById("message");
  let afterMessage = null;
  let ended = false;

  function send(message) {
    if (socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
  }

  // A message box, modal as the window's: title, lines split at carriage returns.
  function showMessage(title, text, then) {
    document.getElementById("message-title").textContent = title;
    const paragraph = document.getElementById("message-text");
    paragraph.textContent = "";
    text.split(/\r|\n/).forEach(function (line, i) {
      if (i > 0) paragraph.appendChild(document.createElement("br"));
      paragraph.appendChild(document.createTextNode(line));
    });
    afterMessage = then || null;
    if (!dialog.open) dialog.showModal();
    document.getElementById("message-ok").focus();
  }
  document.getElementById("message-ok").addEventListener("click", function () {
    dialog.close();
  });
  dialog.addEventListener("close", function () {
    const then = afterMessage;
    afterMessage = null;
    if (then) then();
  });

  function end(text) {
    if (ended) return;
    ended = true;
    document.querySelectorAll("button, input, summary").forEach(function (control) {
      if (control.id !== "message-ok") control.disabled = true;
    });
    document.getElementById("ended").textContent = text || body.dataset.ended;
    body.classList.add("ended");
  }

  function showLamps(lamps) {
    lamps.forEach(function (lit, n) {
      const lamp = document.getElementById((program === "botones" ? "Shape2-" : "Shape1-") + n);
      if (!lamp) return;
      lamp.classList.toggle("on", lit);
      lamp.setAttribute("aria-label", lit ? lamp.dataset.on : lamp.dataset.off);
    });
  }

  socket.addEventListener("message", function (event) {
    const message = JSON.parse(event.data);
    if ("lamps" in message) {
      showLamps(message.lamps);
      const number = document.getElementById("leerdatos");
      if (number) number.textContent = String(message.valor);
    }
    if (message.refuse) {
      showMessage(body.dataset.refuseTitle, body.dataset.refuseText, function () {
        document.getElementById("escribirdatos").value = "";
        send({ closed: true });
      });
    }
    if ("busy" in message) {
      document.querySelectorAll("[data-sentido]").forEach(function (b) {
        b.setAttribute("aria-pressed", "false");
      });
      showMessage(body.dataset.infoTitle, body.dataset.busy.replace("%1", message.busy));
    }
    if ("sentido" in message) {
      document.querySelectorAll("[data-sentido]").forEach(function (b) {
        b.setAttribute("aria-pressed", String(b.dataset.sentido === message.sentido));
      });
    }
    if ("full" in message) end(body.dataset.full.replace("%1", message.full));
    if ("failure" in message) {
      end();
      showMessage(document.title, message.failure);
    }
    if (message.ended) end();
  });
  socket.addEventListener("close", function () { end(); });

  function on(id, handler) {
    const control = document.getElementById(id);
    if (control) control.addEventListener("click", handler);
  }

  on("mninfo", function () { showMessage(body.dataset.infoTitle, body.dataset.infoText); });
  on("Command1", function () { showMessage(body.dataset.infoTitle, body.dataset.infoText); });
  on("Command8", function () { showMessage(body.dataset.busTitle, body.dataset.busText); });
  on("mnexit", function () { send({ exit: true }); });
  on("Command4", function () { send({ exit: true }); });

  // The menu's shortcuts (Ctrl+I, Ctrl+S), as the window's, before the browser's own.
  document.addEventListener("keydown", function (event) {
    if (!event.ctrlKey || event.altKey || event.metaKey || ended) return;
    document.querySelectorAll("[aria-keyshortcuts]").forEach(function (item) {
      const key = item.getAttribute("aria-keyshortcuts").replace("Control+", "").toLowerCase();
      if (event.key.toLowerCase() === key) {
        event.preventDefault();
        item.click();
      }
    });
  });

  // botones: each button toggles its bit.
  document.querySelectorAll("[data-bit]").forEach(function (button) {
    button.addEventListener("click", function () {
      const down = button.getAttribute("aria-pressed") !== "true";
      button.setAttribute("aria-pressed", String(down));
      send({ bit: Number(button.dataset.bit), down: down });
    });
  });

  // datos: the box's text as it is typed.
  const box = document.getElementById("escribirdatos");
  if (box) box.addEventListener("input", function () { send({ text: box.value }); });

  // efecto: the two directions and the slider.
  document.querySelectorAll("[data-sentido]").forEach(function (button) {
    button.addEventListener("click", function () { send({ sentido: button.dataset.sentido }); });
  });
  const slider = document.getElementById("Slider1");
  if (slider) {
    slider.addEventListener("input", function () { send({ posicion: Number(slider.value) }); });
  }

  // The page's end is its panel's: the server writes 0 when the socket closes.
  window.addEventListener("pagehide", function () { socket.close(); });
})();
