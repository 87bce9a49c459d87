// The camera forms' "Проверить" button: the server tries the address, port,
// path and login typed in the form (nothing is saved) and the form shows the
// first picture or, in plain words, why there is none. Needs admin.js,
// view.js and health.js; the form holds a button #check-cam and a box
// #check-result.
(function () {
  "use strict";

  function reasonOf(root) {
    var reason = root.getAttribute("reason");
    if (reason === "address") return "укажите адрес камеры и порт (1...65535)";
    if (reason === "closed") return "камера закрыла соединение, ничего не ответив";
    return Health.reasonText({
      reason: reason,
      httpStatus: +root.getAttribute("http_status") || 0,
      authScheme: root.getAttribute("auth_scheme") || ""
    });
  }

  function check(form, button, box) {
    button.disabled = true;
    box.hidden = false;
    box.className = "check-result";
    box.textContent = "Проверка: сервер подключается к камере...";
    fetch("/admin/checkcam.cgi", {
      method: "POST",
      credentials: "same-origin",
      cache: "no-store",
      headers: { "Content-Type": "application/x-www-form-urlencoded" },
      body: Admin.formBody(form)
    }).then(function (r) {
      if (!r.ok) throw new Error("HTTP " + r.status);
      return r.arrayBuffer();
    }).then(function (buf) {
      var doc = new DOMParser().parseFromString(new TextDecoder("windows-1251").decode(buf), "application/xml");
      var root = doc.documentElement;
      var image = root.getElementsByTagName("image")[0];
      box.textContent = "";
      if (image) {
        box.className = "check-result ok";
        var img = document.createElement("img");
        img.alt = "Первый кадр камеры";
        img.src = "data:image/jpeg;base64," + image.textContent;
        var line = document.createElement("p");
        line.textContent = "Камера отвечает: первый кадр за " + root.getAttribute("ms") + " мс.";
        box.appendChild(line);
        box.appendChild(img);
      } else {
        box.className = "check-result failed";
        box.textContent = "Камера не даёт изображения: " + reasonOf(root) + ".";
      }
    }).catch(function (e) {
      box.className = "check-result failed";
      box.textContent = "Проверка не удалась (" + e.message + ").";
    }).then(function () {
      button.disabled = false;
    });
  }

  document.addEventListener("DOMContentLoaded", function () {
    var button = document.getElementById("check-cam");
    var box = document.getElementById("check-result");
    if (!button || !box) return;
    button.addEventListener("click", function () { check(button.form, button, box); });
  });
})();
