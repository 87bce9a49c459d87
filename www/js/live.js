// The live page's own MJPEG reader. An <img> showing a multipart stream
// gets no event when the stream ends, so after a restart or a camera outage
// it would keep its last frame for ever without a word. Instead the page
// fetches the stream, cuts its parts, shows each JPEG, and notices both an
// end and a stall: the relay repeats the newest frame while none comes, so a
// stall is a run of identical parts. Then the last picture stays, marked
// "нет изображения с HH:MM:SS", and the page connects again after a short
// pause, so that the picture moves again soon after the camera is back (the
// relay itself may take a few seconds to reach a returning camera). That
// makes no flood of requests: the relay holds a request for a channel without
// pictures up to 10 s, and the pause doubles (up to kLongestPauseMs) while
// attempts keep failing.
//
// Usage: LiveStream.start(url, img, stateElement); the element gets the
// class "stale" and the caption while nothing new comes. The img carries
// data-frames (pictures shown) and data-state ("live", "stale",
// "connecting") for tests.
(function () {
  "use strict";

  var kStallMs = 3000;          // no new picture for this long: stale
  var kFirstPauseMs = 250;      // pause before connecting again ...
  var kLongestPauseMs = 500;    // ... doubling up to this
  var kMaxBuffered = 8 << 20;   // bytes of one unfinished part before giving up

  var encoder = new TextEncoder();

  function indexOf(hay, needle, from) {
    var first = needle[0];
    var last = hay.length - needle.length;
    outer: for (var i = from; i <= last; i++) {
      if (hay[i] !== first) continue;
      for (var k = 1; k < needle.length; k++) if (hay[i + k] !== needle[k]) continue outer;
      return i;
    }
    return -1;
  }

  function sameBytes(a, b) {
    if (!a || !b || a.length !== b.length) return false;
    for (var i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
    return true;
  }

  // The delimiter line of the stream: "--" and the boundary parameter. The
  // relay once declared "boundary=--myboundary" for "--myboundary" lines;
  // either form gives "--myboundary".
  function delimiterOf(contentType) {
    var m = /boundary="?([^";]+)"?/i.exec(contentType || "");
    var b = m ? m[1].trim() : "myboundary";
    return "--" + b.replace(/^--/, "");
  }

  // Cuts parts out of the bytes as they come: each part is its header lines,
  // an empty line and the JPEG (Content-Length bytes, or up to the next
  // delimiter when the part names no length).
  function PartCutter(delimiter, onPart) {
    var delim = encoder.encode(delimiter);
    var blank = encoder.encode("\r\n\r\n");
    var buf = new Uint8Array(0);
    this.push = function (chunk) {
      var joined = new Uint8Array(buf.length + chunk.length);
      joined.set(buf);
      joined.set(chunk, buf.length);
      buf = joined;
      for (;;) {
        var start = indexOf(buf, delim, 0);
        if (start < 0) break;
        var headEnd = indexOf(buf, blank, start + delim.length);
        if (headEnd < 0) break;
        var head = new TextDecoder("latin1").decode(buf.subarray(start, headEnd));
        var bodyStart = headEnd + 4;
        var m = /content-length:\s*(\d+)/i.exec(head);
        var bodyEnd;
        if (m) {
          bodyEnd = bodyStart + +m[1];
          if (buf.length < bodyEnd) break;
        } else {
          var next = indexOf(buf, delim, bodyStart);
          if (next < 0) break;
          bodyEnd = next;
          while (bodyEnd > bodyStart && (buf[bodyEnd - 1] === 10 || buf[bodyEnd - 1] === 13)) bodyEnd--;
        }
        onPart(buf.slice(bodyStart, bodyEnd));
        buf = buf.slice(bodyEnd);
      }
      if (buf.length > kMaxBuffered) throw new Error("part too large");
    };
  }

  function start(url, img, stateEl) {
    var lastBytes = null;
    var lastChange = 0;        // Date.now() of the last new picture
    var lastPicture = null;    // its Date, for the caption
    var shownUrl = null;
    var frames = 0;
    var pauseMs = kFirstPauseMs;
    var abort = null;
    var tries = 0;
    var dropped = false;       // a stalled stream was dropped since the last new picture

    function setState(state) {
      img.setAttribute("data-state", state);
      var stale = state !== "live";
      stateEl.classList.toggle("stale", stale);
      stateEl.textContent = state === "connecting" ? "подключение..." : stale ? View.noPictureSince(lastPicture) : "";
    }

    function show(bytes) {
      if (sameBytes(bytes, lastBytes)) return;  // the relay repeating its newest frame
      lastBytes = bytes;
      lastChange = Date.now();
      lastPicture = new Date(lastChange);
      pauseMs = kFirstPauseMs;
      dropped = false;
      var objectUrl = URL.createObjectURL(new Blob([bytes], { type: "image/jpeg" }));
      img.onload = function () {
        if (shownUrl) URL.revokeObjectURL(shownUrl);
        shownUrl = objectUrl;
        frames++;
        img.setAttribute("data-frames", String(frames));
      };
      img.onerror = function () { URL.revokeObjectURL(objectUrl); };
      img.src = objectUrl;
      if (img.getAttribute("data-state") !== "live") setState("live");
    }

    function again() {
      abort = null;
      if (img.getAttribute("data-state") !== "stale") setState("stale");
      setTimeout(connect, pauseMs);
      pauseMs = Math.min(kLongestPauseMs, pauseMs * 2);
    }

    function connect() {
      var controller = new AbortController();
      abort = controller;
      tries++;
      fetch(url + "&try=" + tries, { cache: "no-store", credentials: "same-origin", signal: controller.signal })
        .then(function (response) {
          if (!response.ok || !response.body) throw new Error("HTTP " + response.status);
          var cutter = new PartCutter(delimiterOf(response.headers.get("Content-Type")), show);
          var reader = response.body.getReader();
          function pump() {
            return reader.read().then(function (r) {
              if (r.done) return;
              cutter.push(r.value);
              return pump();
            });
          }
          return pump();
        })
        .catch(function () {})
        .then(again);
    }

    // The watch: a stream that still sends but only repeats is stale; one
    // that has repeated for twice as long is dropped and asked for again,
    // once until a new picture comes (the relay ends a stream that has had
    // nothing new for a while by itself).
    setInterval(function () {
      var quiet = Date.now() - lastChange;
      if (lastChange && quiet > kStallMs && img.getAttribute("data-state") === "live") setState("stale");
      if (abort && lastChange && quiet > 2 * kStallMs && !dropped) {
        dropped = true;
        abort.abort();
      }
    }, 250);

    img.setAttribute("data-frames", "0");
    setState("connecting");
    connect();
  }

  window.LiveStream = { start: start, delimiterOf: delimiterOf, PartCutter: PartCutter };
})();
