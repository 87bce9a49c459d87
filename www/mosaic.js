// The multi-channel view: one tile per channel, each refreshed by a JPEG
// snapshot at the chosen rate. A browser opens at most six connections to one
// host, and an MJPEG stream holds its connection for ever, so a page of many
// streams stalls; snapshots hold a connection only while one picture loads.
// Parameters: channels=1,2,5-8 (at most kMaxTiles), rate=snapshots per second
// and tile (0.1..10). Each tile is named after its channel and cameras; a
// tile whose channel stops giving new pictures keeps the last one marked
// "нет изображения с HH:MM:SS", and a switched-off channel is not asked.
(function () {
  "use strict";

  var kMaxTiles = 64;
  // Snapshots loading at once: leaves connections free for the page itself
  // and for a live stream opened from it.
  var kMaxInFlight = 4;
  // The relay holds a snapshot of a channel without pictures until one comes
  // (up to 10 s), so a tile whose camera returns shows it at once: give up
  // only after longer than that. A failed tile is asked again at most once
  // per kRetryMs, counted from the start of the failed request: at once
  // (after kRetryFloorMs) when the relay held it that long, later when it was
  // refused at once. Tiles that have no picture yet, or lost it, hold at most
  // kMaxInFlight - 1 snapshots at once, so such channels never hold up the
  // ones that show pictures.
  var kTimeoutMs = 12000;
  var kRetryMs = 10000;
  var kRetryFloorMs = 250;
  // The relay answers a snapshot with its newest frame, the same bytes while
  // the camera sends nothing: a tile whose picture has not changed for this
  // long (or two periods, when that is longer) counts as stopped.
  var kStallMs = 4000;

  function parseChannels(text) {
    var out = [];
    var seen = {};
    (text || "").split(",").forEach(function (item) {
      var m = /^\s*(\d{1,4})\s*(?:-\s*(\d{1,4})\s*)?$/.exec(item);
      if (!m) return;
      var from = +m[1];
      var to = m[2] === undefined ? from : +m[2];
      for (var n = from; n <= to && out.length < kMaxTiles; n++) {
        if (n < 1 || n > 1024 || seen[n]) continue;
        seen[n] = true;
        out.push(n);
      }
    });
    return out;
  }

  // The list written back as the form shows it: runs of three or more as ranges.
  function formatChannels(list) {
    var out = [];
    for (var i = 0; i < list.length; ) {
      var j = i;
      while (j + 1 < list.length && list[j + 1] === list[j] + 1) j++;
      if (j - i >= 2) out.push(list[i] + "-" + list[j]);
      else for (var k = i; k <= j; k++) out.push(String(list[k]));
      i = j + 1;
    }
    return out.join(",");
  }

  function parseRate(text) {
    var rate = parseFloat(text);
    if (!(rate > 0)) return 1;
    return Math.min(10, Math.max(0.1, rate));
  }

  var params = new URLSearchParams(location.search);
  var channels = parseChannels(params.has("channels") ? params.get("channels") : "1,2,3,4");
  var rate = parseRate(params.get("rate"));
  var periodMs = 1000 / rate;

  var grid = document.getElementById("mosaic");
  var jpegPath = grid.getAttribute("data-jpeg-path");
  var fps = grid.getAttribute("data-fps");
  document.getElementById("channels").value = formatChannels(channels);
  var rateList = document.getElementById("rate");
  rateList.value = String(rate);
  if (rateList.selectedIndex < 0) {
    rateList.add(new Option(String(rate), String(rate), true, true));
  }

  var template = document.getElementById("tile");
  grid.style.setProperty("--columns", String(Math.max(1, Math.ceil(Math.sqrt(channels.length)))));
  var tiles = channels.map(function (channel) {
    var el = template.content.firstElementChild.cloneNode(true);
    el.href = "/java_live.html?channel=" + channel + "&fps=" + encodeURIComponent(fps);
    el.setAttribute("data-channel", String(channel));
    el.setAttribute("data-loads", "0");
    el.setAttribute("data-failures", "0");
    el.querySelector(".caption b").textContent = "Канал " + channel;
    grid.appendChild(el);
    return { channel: channel, el: el, img: el.querySelector("img"), url: null, loads: 0, failures: 0, due: 0,
             busy: false, shown: false, off: false, bytes: null, changed: 0, since: null };
  });
  var stallMs = Math.max(kStallMs, 2 * periodMs);

  // A tile's state: "live", "stale" (no new picture; the last one stays,
  // captioned with its time), "waiting" (no picture yet) or "off".
  function setState(tile, state) {
    tile.el.setAttribute("data-state", state);
    tile.el.classList.toggle("waiting", state === "waiting" || state === "off");
    tile.el.classList.toggle("stale", state === "stale");
    var text = state === "off" ? "канал выключен" : View.noPictureSince(tile.since);
    tile.el.querySelector(".no-picture").textContent = text;
  }

  function sameBytes(a, b) {
    if (!a || !b || a.length !== b.length) return false;
    for (var i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
    return true;
  }

  // Lost its picture: the last one stays, marked with its time.
  function lost(tile) {
    if (tile.off) return;
    setState(tile, tile.since ? "stale" : "waiting");
  }

  var inFlight = 0;
  var inFlightUnshown = 0;
  var timer = null;

  function show(tile, blob, bytes) {
    var now = Date.now();
    if (sameBytes(bytes, tile.bytes)) {
      if (now - tile.changed > stallMs) lost(tile);
      return;
    }
    tile.bytes = bytes;
    tile.changed = now;
    tile.since = new Date(now);
    var url = URL.createObjectURL(blob);
    tile.img.onload = function () {
      if (tile.url) URL.revokeObjectURL(tile.url);
      tile.url = url;
      tile.loads++;
      tile.el.setAttribute("data-loads", String(tile.loads));
      setState(tile, "live");
    };
    tile.img.onerror = function () {
      URL.revokeObjectURL(url);
    };
    tile.img.src = url;
  }

  function load(tile) {
    var unshown = !tile.shown;
    tile.busy = true;
    inFlight++;
    if (unshown) inFlightUnshown++;
    var started = Date.now();
    var abort = new AbortController();
    var limit = setTimeout(function () { abort.abort(); }, kTimeoutMs);
    var ok = false;
    fetch(jpegPath + "?channel=" + tile.channel, { cache: "no-store", credentials: "same-origin", signal: abort.signal })
      .then(function (response) {
        if (!response.ok) throw new Error("status " + response.status);
        return response.blob();
      })
      .then(function (blob) {
        // An empty answer: the channel had no picture while the request lasted.
        if (blob.size === 0) throw new Error("empty");
        return blob.arrayBuffer().then(function (buf) {
          ok = true;
          tile.shown = true;
          show(tile, blob, new Uint8Array(buf));
        });
      })
      .catch(function () {
        tile.shown = false;
        tile.failures++;
        tile.el.setAttribute("data-failures", String(tile.failures));
        lost(tile);
      })
      .then(function () {
        clearTimeout(limit);
        tile.busy = false;
        inFlight--;
        if (unshown) inFlightUnshown--;
        var now = Date.now();
        tile.due = ok ? Math.max(started + periodMs, now) : Math.max(started + kRetryMs, now + kRetryFloorMs);
        schedule();
      });
  }

  // Starts the tiles that are due, longest waiting first, within the limit of
  // snapshots in flight; then sleeps until the next one is due.
  function schedule() {
    if (timer !== null) {
      clearTimeout(timer);
      timer = null;
    }
    var now = Date.now();
    // Tiles that may start now or later; a finished snapshot calls again.
    var startable = function (t) { return !t.off && !t.busy && (t.shown || inFlightUnshown < kMaxInFlight - 1); };
    var waiting = tiles.filter(startable);
    waiting.sort(function (a, b) { return a.due - b.due; });
    for (var i = 0; i < waiting.length && inFlight < kMaxInFlight; i++)
      if (waiting[i].due <= now && startable(waiting[i])) load(waiting[i]);
    var next = Infinity;
    tiles.forEach(function (t) { if (startable(t)) next = Math.min(next, t.due); });
    if (next !== Infinity && inFlight < kMaxInFlight) timer = setTimeout(schedule, Math.max(10, next - now));
  }

  tiles.forEach(function (t) { setState(t, "waiting"); });
  // Names first: a switched-off channel's tile says so and is never asked
  // (its snapshots would still show the frame it had before).
  View.info().then(function (info) {
    tiles.forEach(function (t) {
      t.el.querySelector(".caption b").textContent = View.channelTitle(info, t.channel);
      var c = info.channels[String(t.channel)];
      if (c && !c.on) {
        t.off = true;
        setState(t, "off");
      }
    });
    schedule();
  });
})();
