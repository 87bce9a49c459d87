// Camera health for administrators: each running camera's state, the reason
// it fails in plain words, frames per second, the age of the last frame and
// a small snapshot while it delivers. Read from /admin/camstates.xml every
// two seconds; used by the camera list and the status page. Needs view.js.
(function () {
  "use strict";

  var kPollMs = 2000;

  var kStates = {
    delivering: "работает",
    starting: "подключается",
    failing: "не работает",
    idle: "ожидает зрителей",
    pending: "ещё не запущена"
  };

  // The reason a camera fails, as an operator can act on it.
  function reasonText(c) {
    switch (c.reason) {
      case "name_not_found": return "имя камеры не найдено (проверьте адрес)";
      case "refused": return "соединение отклонено: неверный адрес или порт, или камера выключена";
      case "no_answer": return "камера не отвечает: проверьте адрес и сеть";
      case "http":
        if (c.httpStatus === 401)
          return "неверный логин или пароль" + (c.authScheme ? " (камера просит вход по схеме " + c.authScheme + ")" : "");
        if (c.httpStatus === 404) return "путь видеопотока не найден (HTTP 404)";
        if (c.httpStatus === 403) return "камера запретила доступ (HTTP 403)";
        return "камера ответила ошибкой HTTP " + c.httpStatus;
      case "too_large": return "ответ камеры слишком велик: за 2 МиБ ни одного кадра";
      case "not_image": return "ответ камеры не видеопоток JPEG: проверьте путь видеопотока";
      case "closed": return "камера закрыла соединение";
      case "no_data": return "камера перестала присылать данные";
      default: return c.reason ? c.reason : "";
    }
  }

  var previous = {};  // channel -> {frames, now}

  // Resolves to { byId: {id: camera}, list: [camera] }; each camera has id,
  // channel, state, reason, httpStatus, authScheme, since (Date or null),
  // fps (null until two readings), age (seconds or null).
  function read() {
    return View.loadXml("/admin/camstates.xml").then(function (doc) {
      var root = doc.documentElement;
      var now = +root.getAttribute("now");
      var list = [];
      var byId = {};
      var els = root.getElementsByTagName("camera");
      var seen = {};
      for (var i = 0; i < els.length; i++) {
        var e = els[i];
        var channel = e.getAttribute("channel");
        var frames = +e.getAttribute("frames");
        var fps = null;
        var before = previous[channel];
        if (before && now > before.now) fps = Math.max(0, (frames - before.frames) * 1000 / (now - before.now));
        seen[channel] = { frames: frames, now: now };
        var since = +e.getAttribute("since");
        var c = {
          id: e.getAttribute("id"),
          channel: channel,
          state: e.getAttribute("state"),
          reason: e.getAttribute("reason"),
          httpStatus: +e.getAttribute("http_status") || 0,
          authScheme: e.getAttribute("auth_scheme") || "",
          since: since ? new Date(since) : null,
          fps: fps,
          age: e.hasAttribute("age") ? +e.getAttribute("age") : null
        };
        list.push(c);
        byId[c.id] = c;
      }
      previous = seen;
      return { byId: byId, list: list };
    });
  }

  // Fills `box` (a .health element) for camera `c` (undefined: not running
  // yet, the list changed since the last "apply changes").
  function render(box, c, jpegPath) {
    var state = c ? c.state : "pending";
    box.className = "health " + state;
    box.setAttribute("data-state", state);
    box.textContent = "";
    var thumb = document.createElement("img");
    thumb.className = "thumb";
    thumb.alt = "";
    var words = document.createElement("div");
    var head = document.createElement("span");
    head.className = "state";
    head.textContent = kStates[state] || state;
    words.appendChild(head);
    var figures = document.createElement("span");
    figures.className = "figures";
    if (c && state === "delivering") {
      var parts = [];
      if (c.fps !== null) parts.push(c.fps.toFixed(1).replace(".", ",") + " кадр/с");
      if (c.age !== null) parts.push("кадр " + Math.round(c.age) + " с назад");
      figures.textContent = parts.join(", ");
      thumb.src = jpegPath + "?channel=" + encodeURIComponent(c.channel) + "&t=" + Date.now();
      box.appendChild(thumb);
    } else if (c && state === "failing") {
      var reason = document.createElement("span");
      reason.className = "reason";
      reason.textContent = reasonText(c);
      words.appendChild(reason);
      if (c.since) figures.textContent = "с " + View.clock(c.since);
    } else if (state === "idle") {
      figures.textContent = "камера подключается, когда канал смотрят";
    } else if (state === "pending") {
      figures.textContent = "начнёт работать после «Применить изменения»";
    }
    words.appendChild(figures);
    box.appendChild(words);
  }

  // Calls onUpdate(result) now and every two seconds while the page is open.
  function watch(onUpdate) {
    var tick = function () {
      read().then(onUpdate, function () {}).then(function () { setTimeout(tick, kPollMs); });
    };
    tick();
  }

  window.Health = { read: read, render: render, watch: watch, reasonText: reasonText };
})();
