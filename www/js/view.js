// The viewer pages' scripts live under /js/, where no video prefix a person
// is likely to choose (/live, /view, /stream) catches their requests.
// What the viewer's pages share: the clock text, the "no picture since"
// caption, the reader of /viewinfo.xml (the user's level and the channels
// worth naming), and hiding the administration link from viewers.
// Plain script, no framework; loaded before the page's own script.
(function () {
  "use strict";

  function twoDigits(n) {
    return (n < 10 ? "0" : "") + n;
  }

  // HH:MM:SS of a Date (local time).
  function clock(t) {
    return twoDigits(t.getHours()) + ":" + twoDigits(t.getMinutes()) + ":" + twoDigits(t.getSeconds());
  }

  // The caption over a picture that stopped: since when nothing new came.
  function noPictureSince(t) {
    return t ? "нет изображения с " + clock(t) : "нет изображения";
  }

  // The server's documents are windows-1251.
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

  // Resolves to { level, admin, pending, channels: {id: {name, named, on,
  // cameras: [names]}} } for the channels that have a camera, a name of
  // their own or are switched off; a failed request gives a viewer without
  // channels.
  var infoPromise = null;
  function info() {
    if (infoPromise) return infoPromise;
    infoPromise = loadXml("/viewinfo.xml").then(function (doc) {
      var root = doc.documentElement;
      var out = {
        level: +root.getAttribute("level") || 0,
        admin: root.getAttribute("admin") === "1",
        pending: root.getAttribute("pending") === "1",
        channels: {}
      };
      var list = root.getElementsByTagName("channel");
      for (var i = 0; i < list.length; i++) {
        var c = list[i];
        var cams = [];
        var camEls = c.getElementsByTagName("camera");
        for (var k = 0; k < camEls.length; k++) cams.push(camEls[k].textContent);
        var name = c.getElementsByTagName("name")[0];
        out.channels[c.getAttribute("id")] = {
          name: name ? name.textContent : "",
          named: c.getAttribute("named") === "1",
          on: c.getAttribute("state") !== "0",
          cameras: cams
        };
      }
      return out;
    }, function () {
      return { level: 0, admin: false, pending: false, channels: {} };
    });
    return infoPromise;
  }

  // "Канал 5" or its own name, and its cameras' names after a dash.
  function channelTitle(information, channel) {
    var c = information.channels[String(channel)];
    var name = c && c.name ? c.name : "Канал " + channel;
    if (c && c.cameras.length) name += " - " + c.cameras.join(", ");
    return name;
  }

  // Links marked class="admin-only" show only to administrators.
  function showAdminLinks(information) {
    var links = document.querySelectorAll(".admin-only");
    for (var i = 0; i < links.length; i++) links[i].hidden = !information.admin;
  }

  // A channel list (<select> of the server's channel options) cut down to
  // the channels that matter: those with a camera, a name of their own or
  // switched off, and the one selected; the last option, "показать все
  // каналы", brings the others back in their place.
  function limitChannelChoice(select, information) {
    var keep = information.channels;
    if (!select || !Object.keys(keep).length) return;
    var all = Array.prototype.slice.call(select.options);
    var selected = select.value;
    all.forEach(function (o) {
      var c = keep[o.value];
      if (c && c.cameras.length && o.text.indexOf("(") < 0) o.text += " (" + c.cameras.join(", ") + ")";
      if (!c && o.value !== selected) o.remove();
    });
    if (select.options.length === all.length) return;
    var more = new Option("показать все каналы (" + all.length + ")", "");
    more.className = "show-all";
    select.add(more);
    select.addEventListener("change", function restore() {
      if (select.value !== "") {
        selected = select.value;
        return;
      }
      select.removeEventListener("change", restore);
      select.textContent = "";
      all.forEach(function (o) { select.add(o); });
      select.value = selected;
    });
  }

  window.ChannelChoice = { limit: limitChannelChoice };

  window.View = {
    clock: clock,
    noPictureSince: noPictureSince,
    loadXml: loadXml,
    info: info,
    channelTitle: channelTitle,
    showAdminLinks: showAdminLinks
  };

  document.addEventListener("DOMContentLoaded", function () {
    if (document.querySelector(".admin-only")) info().then(showAdminLinks);
  });
})();
