// Shared script of the administration pages: the navigation, the "apply
// changes" bar, and a reader for the server's XML documents. Plain script,
// no framework, no build step.
//
// A page under /admin/ takes part in the layout like this:
//
//   <head>
//     <meta charset="windows-1251">
//     <link rel="stylesheet" href="/style.css">
//     <link rel="stylesheet" href="/admin/admin.css">
//     <script src="/js/view.js"></script>
//     <script src="/admin/admin.js"></script>
//   </head>
//   <body class="admin" data-section="cams">   <!-- a key of SECTIONS -->
//   <header>
//     <h1>Администрирование</h1>
//     <nav id="admin-nav"><a href="/admin/">Администрирование</a></nav>
//   </header>
//   <div id="apply-bar"></div>
//   <main> ... </main>
//
// The navigation replaces the contents of #admin-nav and marks the page's
// section; the apply bar fills #apply-bar and shows only while saved changes
// wait for a restart (/viewinfo.xml says so). Forms that post to an action
// are sent from here: a refusal shows above the form with every field as
// typed, a success goes to the page the action redirects to and says there
// what was done. Page scripts may call Admin.loadXml(url) and
// Admin.text(parent, tag).
(function () {
  "use strict";

  // The navigation, in order: [section key, address, label].
  var SECTIONS = [
    ["home", "/admin/", "Главная"],
    ["cams", "/admin/cams.html", "Камеры"],
    ["users", "/admin/users.html", "Пользователи"],
    ["channels", "/admin/channels.html", "Каналы"],
    ["settings", "/admin/settings.html", "Настройки"],
    ["live", "/java_live.html", "Просмотр"],
    ["status", "/", "Состояние сервера"]
  ];

  function el(tag, attrs, text) {
    var e = document.createElement(tag);
    for (var k in attrs || {}) e.setAttribute(k, attrs[k]);
    if (text) e.textContent = text;
    return e;
  }

  function drawNav() {
    var nav = document.getElementById("admin-nav");
    if (!nav) return;
    var current = document.body.getAttribute("data-section");
    nav.textContent = "";
    SECTIONS.forEach(function (s) {
      var a = el("a", { href: s[1] }, s[2]);
      if (s[0] === current) {
        a.className = "current";
        a.setAttribute("aria-current", "page");
      }
      nav.appendChild(a);
    });
  }

  function twoDigits(n) {
    return (n < 10 ? "0" : "") + n;
  }

  function clock() {
    var t = new Date();
    return twoDigits(t.getHours()) + ":" + twoDigits(t.getMinutes()) + ":" + twoDigits(t.getSeconds());
  }

  // Whether the server answers again within about ten seconds.
  function serverAnswers(tries) {
    return fetch("/admin/admin.css", { method: "HEAD", cache: "no-store", credentials: "same-origin" })
      .then(function (r) { return r.ok; }, function () { return false; })
      .then(function (ok) {
        if (ok || tries <= 1) return ok;
        return new Promise(function (done) { setTimeout(done, 1000); })
          .then(function () { return serverAnswers(tries - 1); });
      });
  }

  // Asks the server to restart: it reloads cameras, users and channels and
  // listens again on the configured port. The answer is empty; a 503 says
  // the database could not be read and nothing was changed. The restart
  // may close this very request's connection before the answer is out; the
  // request had arrived when the server then answers again.
  function applyChanges(button, status) {
    var done = function () {
      status.textContent = "Изменения применены в " + clock() +
        ". Через несколько секунд сервер работает с новыми настройками.";
      button.hidden = true;
      var note = document.getElementById("apply-note");
      if (note) note.hidden = true;
    };
    var failed = function (why) {
      status.className = "apply-status failed";
      status.textContent = "Не удалось запросить перезапуск (" + why + ").";
    };
    button.disabled = true;
    status.className = "apply-status";
    status.textContent = "Отправка запроса...";
    fetch("/admin/restart.cgi", { method: "POST", cache: "no-store", credentials: "same-origin" })
      .then(function (r) {
        if (r.ok) done();
        else if (r.status === 503)
          failed('база данных недоступна, сервер работает с прежними данными');
        else failed("HTTP " + r.status);
      }, function () {
        return serverAnswers(10).then(function (ok) {
          if (ok) done();
          else failed("сервер не отвечает");
        });
      })
      .then(function () {
        button.disabled = false;
      });
  }

  // The bar shows only while saved changes wait for the restart that applies them.
  function drawApplyBar() {
    var bar = document.getElementById("apply-bar");
    if (!bar) return;
    bar.className = "apply-bar";
    bar.textContent = "";
    bar.hidden = true;
    bar.appendChild(el("span", { id: "apply-note" },
      "Сохранённые изменения камер, пользователей и каналов ещё не действуют. " +
      "Применение ненадолго прерывает все открытые видеопотоки."));
    var button = el("button", { type: "button", id: "apply-changes" }, "Применить изменения");
    var status = el("span", { "class": "apply-status", id: "apply-status", role: "status" });
    button.addEventListener("click", function () { applyChanges(button, status); });
    bar.appendChild(button);
    bar.appendChild(status);
    fetchInfo().then(function (info) { bar.hidden = !info.pending; });
  }

  // The asker's level and whether changes are pending (/viewinfo.xml).
  function fetchInfo() {
    return loadXml("/viewinfo.xml").then(function (doc) {
      return { pending: doc.documentElement.getAttribute("pending") === "1" };
    }, function () {
      return { pending: true };  // unknown: offer the button
    });
  }

  // ---- Forms sent from here, and what the next page says about them.

  var kNoticeKey = "lumotra-admin-notice";

  // Form data in windows-1251, as the browser would send it from these pages:
  // characters outside the code page as "&#N;", bytes percent-encoded.
  var cp1251 = null;
  function encodeCp1251(text) {
    if (!cp1251) {
      cp1251 = {};
      var bytes = new Uint8Array(128);
      for (var i = 0; i < 128; i++) bytes[i] = 128 + i;
      var chars = new TextDecoder("windows-1251").decode(bytes);
      for (var k = 0; k < chars.length; k++) cp1251[chars.charCodeAt(k)] = 128 + k;
    }
    var out = "";
    for (var j = 0; j < text.length; j++) {
      var c = text.charCodeAt(j);
      var b = c < 128 ? c : cp1251[c];
      if (b === undefined) {
        out += encodeCp1251("&#" + text.codePointAt(j) + ";");
        if (c >= 0xd800 && c <= 0xdbff) j++;
        continue;
      }
      if (b === 32) out += "+";
      else if (/[A-Za-z0-9*\-._]/.test(String.fromCharCode(b)) && b < 128) out += String.fromCharCode(b);
      else out += "%" + (b < 16 ? "0" : "") + b.toString(16).toUpperCase();
    }
    return out;
  }

  function formBody(form) {
    var parts = [];
    new FormData(form).forEach(function (value, name) {
      if (typeof value === "string") parts.push(encodeCp1251(name) + "=" + encodeCp1251(value));
    });
    return parts.join("&");
  }

  // What the list page says after the action at `action` with these fields.
  function noticeFor(action, form) {
    var f = function (name) {
      var e = form && form.elements[name];
      return e ? String(e.value).trim() : "";
    };
    var later = " Изменение начнёт действовать после «Применить изменения».";
    var a = action.toLowerCase();
    if (a.indexOf("addcam.cgi") >= 0) return "Камера «" + f("cam_name") + "» добавлена." + later;
    if (a.indexOf("editcam.cgi") >= 0) return "Камера «" + f("cam_name") + "» сохранена." + later;
    if (a.indexOf("delcam.cgi") >= 0) return "Камера удалена." + later;
    if (a.indexOf("adduser.cgi") >= 0) return "Пользователь «" + f("user_name") + "» добавлен." + later;
    if (a.indexOf("edituser.cgi") >= 0) return "Пользователь сохранён." + later;
    if (a.indexOf("deluser.cgi") >= 0) return "Пользователь удалён." + later;
    if (a.indexOf("editchannel.cgi") >= 0) return "Канал «" + f("channel_name") + "» сохранён." + later;
    if (a.indexOf("setchannelstate.cgi") >= 0) {
      var on = /[?&]state=1/.test(action) || f("state") === "1";
      return "Канал " + (on ? "включён." : "выключен.") + later;
    }
    if (a.indexOf("savesettings.cgi") >= 0)
      return "Настройки сохранены. Адреса видео действуют сразу, новый порт - после «Применить изменения».";
    return "Изменения сохранены." + later;
  }

  function remember(notice) {
    try {
      sessionStorage.setItem(kNoticeKey, JSON.stringify({ text: notice, at: Date.now() }));
    } catch (e) {}
  }

  // The notice left by the action that led here (within a minute), once.
  function showNotice() {
    var raw = null;
    try {
      raw = sessionStorage.getItem(kNoticeKey);
      sessionStorage.removeItem(kNoticeKey);
    } catch (e) {}
    if (!raw || document.getElementById("error-text")) return;
    var notice = JSON.parse(raw);
    if (!notice || Date.now() - notice.at > 60000) return;
    var main = document.querySelector("main");
    if (!main) return;
    var box = el("div", { "class": "notice", id: "notice", role: "status" }, notice.text);
    main.insertBefore(box, main.firstChild);
  }

  // The refusal's text above the form's buttons; the fields stay as typed.
  function showRefusal(form, text) {
    var box = form.querySelector(".form-error");
    if (!box) {
      box = el("div", { "class": "form-error", role: "alert" });
      var actions = form.querySelector(".actions");
      if (actions) actions.parentNode.insertBefore(box, actions);
      else form.appendChild(box);
    }
    box.textContent = text;
    box.scrollIntoView({ block: "nearest" });
  }

  // Sends a form to its action. Done: the action's redirect target opens and
  // says so. Refused: the error page's text shows at the form.
  function sendForm(form) {
    var action = form.getAttribute("action");
    var button = form.querySelector("[type=submit]");
    if (button) button.disabled = true;
    return fetch(action, {
      method: "POST",
      credentials: "same-origin",
      cache: "no-store",
      headers: { "Content-Type": "application/x-www-form-urlencoded" },
      body: formBody(form)
    }).then(function (r) {
      if (r.redirected) {
        remember(noticeFor(action, form));
        location.href = r.url;
        return;
      }
      return r.arrayBuffer().then(function (buf) {
        var html = new TextDecoder("windows-1251").decode(buf);
        var doc = new DOMParser().parseFromString(html, "text/html");
        var text = doc.getElementById("error-text");
        var header = doc.getElementById("error-header");
        var said = text ? (header ? header.textContent + " " : "") + text.textContent
                        : (doc.body ? doc.body.textContent.trim() : "");
        showRefusal(form, said || "Сервер ответил HTTP " + r.status + ".");
      });
    }, function () {
      showRefusal(form, "Сервер не ответил. Проверьте соединение и повторите.");
    }).then(function () {
      if (button) button.disabled = false;
    });
  }

  function hookForms() {
    document.addEventListener("submit", function (event) {
      var form = event.target;
      if (event.defaultPrevented || !form || (form.method || "").toLowerCase() !== "post") return;
      if (!/\.cgi($|\?)/i.test(form.getAttribute("action") || "")) return;
      event.preventDefault();
      sendForm(form);
    });
    // Action links (a list's delete and state links): the notice waits for
    // the page the action leads to; a refusal's error page drops it.
    document.addEventListener("click", function (event) {
      var a = event.target.closest ? event.target.closest("a[href]") : null;
      if (event.defaultPrevented || !a || !/\/admin\/[a-z]+\.cgi/i.test(a.getAttribute("href"))) return;
      remember(noticeFor(a.getAttribute("href"), null));
    });
  }

  // The tables' delete and on/off links name a changing action with its
  // parameters. From a browser the server takes such an action only as a POST
  // from its own pages, so a click sends the link's parameters as a form
  // instead of following it. A link's own confirmation runs first: when it
  // is declined the click is already cancelled. Registered after hookForms,
  // whose listener notes the notice the next page shows.
  function postActionLinks() {
    document.addEventListener('click', function(e) {
      if (e.defaultPrevented || e.button !== 0 || e.ctrlKey || e.metaKey || e.shiftKey || e.altKey)
        return;
      var a = e.target.closest ? e.target.closest('a[href]') : null;
      if (!a) return;
      var url = new URL(a.href, location.href);
      if (url.origin !== location.origin || !/^\/admin\/[^\/]+\.cgi$/.test(url.pathname)) return;
      e.preventDefault();
      var form = el('form', {method: 'post', action: url.pathname});
      form.style.display = 'none';
      url.searchParams.forEach(function(value, name) {
        form.appendChild(el('input', {type: 'hidden', name: name, value: value}));
      });
      document.body.appendChild(form);
      form.submit();
    });
  }

  // The server's XML documents, decoded from windows-1251 (view.js).
  function loadXml(url) {
    return View.loadXml(url);
  }

  // The text of the first `tag` element under `parent`, or "".
  function text(parent, tag) {
    var e = parent.getElementsByTagName(tag)[0];
    return e ? e.textContent : "";
  }

  window.Admin = { loadXml: loadXml, text: text, formBody: formBody };

  hookForms();
  postActionLinks();
  document.addEventListener("DOMContentLoaded", function () {
    drawNav();
    drawApplyBar();
    showNotice();
  });
})();
