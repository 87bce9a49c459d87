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
// section; the apply bar fills #apply-bar. Page scripts may call
// Admin.loadXml(url) and Admin.text(parent, tag).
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
      status.textContent = "Перезапуск запрошен в " + clock() +
        ". Через несколько секунд сервер работает с новыми настройками.";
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

  function drawApplyBar() {
    var bar = document.getElementById("apply-bar");
    if (!bar) return;
    bar.className = "apply-bar";
    bar.textContent = "";
    bar.appendChild(el("span", {},
      "Изменения камер, пользователей и каналов вступают в силу после применения."));
    var button = el("button", { type: "button", id: "apply-changes" }, "Применить изменения");
    var status = el("span", { "class": "apply-status", id: "apply-status", role: "status" });
    button.addEventListener("click", function () { applyChanges(button, status); });
    bar.appendChild(button);
    bar.appendChild(status);
  }

  // The tables' delete and on/off links name a changing action with its
  // parameters. From a browser the server takes such an action only as a POST
  // from its own pages, so a click sends the link's parameters as a form
  // instead of following it. A link's own confirmation runs first: when it
  // is declined the click is already cancelled.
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

  // The server sends its XML documents in windows-1251; decode them so, then
  // parse. Resolves to the document, rejects on an HTTP error.
  function loadXml(url) {
    return fetch(url, { cache: "no-store", credentials: "same-origin" })
      .then(function (r) {
        if (!r.ok) throw new Error("HTTP " + r.status);
        return r.arrayBuffer();
      })
      .then(function (buf) {
        var text = new TextDecoder("windows-1251").decode(buf);
        return new DOMParser().parseFromString(text, "application/xml");
      });
  }

  // The text of the first `tag` element under `parent`, or "".
  function text(parent, tag) {
    var e = parent.getElementsByTagName(tag)[0];
    return e ? e.textContent : "";
  }

  window.Admin = { loadXml: loadXml, text: text };
  postActionLinks();

  document.addEventListener("DOMContentLoaded", function () {
    drawNav();
    drawApplyBar();
  });
})();
