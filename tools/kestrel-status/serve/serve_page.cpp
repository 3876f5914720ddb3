// serve_page.cpp - the page of kestrel-status --serve: one self-contained
// HTML page (its styles and its few lines of script inline: shops are often
// offline), a panel per machine, kept up to date from /events (or by polling
// /api/machines where event streams do not get through).
//
// Every text from a file reaches the page through textContent, never as
// markup; the plate pictures are the server's own SVG, numbers only.
#include "kestrel-status/serve/serve_page.h"

namespace {

constexpr const char* Page = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>KESTREL machines</title>
<style>
:root { color-scheme: light; --ink: #1b2430; --soft: #5b6675; --line: #d5dbe3; --made: #1f4e9c; }
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.4 system-ui, -apple-system, "Segoe UI", Roboto, sans-serif; color: var(--ink); background: #f3f5f8; }
header.top { padding: 12px 16px; background: #1b2430; color: #fff; display: flex; flex-wrap: wrap; gap: 4px 16px; align-items: baseline; }
header.top h1 { font-size: 18px; margin: 0; }
header.top .link { font-size: 13px; color: #c9d3df; }
main { display: grid; grid-template-columns: repeat(auto-fill, minmax(320px, 1fr)); gap: 12px; padding: 12px; }
.panel { background: #fff; border: 1px solid var(--line); border-radius: 8px; padding: 12px 14px; min-width: 0; }
.panel h2 { font-size: 17px; margin: 0 0 2px; overflow-wrap: anywhere; }
.state { font-weight: 600; }
.state.running, .state.started { color: #1d7a3a; }
.state.suspended { color: #a36100; }
.state.ended { color: var(--soft); }
.state.stalled, .state.unknown { color: #b3261e; }
.file { font-family: ui-monospace, Menlo, Consolas, monospace; font-size: 13px; color: var(--soft); overflow-wrap: anywhere; margin: 4px 0 8px; }
.bar { height: 12px; border-radius: 6px; background: #e4e9ef; overflow: hidden; }
.bar > div { height: 100%; width: 0; background: var(--made); }
.counts { margin: 4px 0 6px; font-variant-numeric: tabular-nums; }
dl { display: grid; grid-template-columns: max-content 1fr; gap: 2px 12px; margin: 6px 0; font-variant-numeric: tabular-nums; }
dt { color: var(--soft); }
dd { margin: 0; }
.problem { color: #b3261e; font-weight: 600; overflow-wrap: anywhere; }
.notice { color: #a36100; overflow-wrap: anywhere; }
.plate { margin-top: 8px; }
.plate svg { width: 100%; height: auto; max-height: 60vh; display: block; background: #fafbfc; border: 1px solid var(--line); border-radius: 4px; }
.plate .why { color: var(--soft); font-size: 13px; }
.offline { color: #b3261e; }
[hidden] { display: none !important; }
</style>
</head>
<body>
<header class="top"><h1>KESTREL machines</h1><span class="link" id="link">connecting</span></header>
<main id="machines"></main>
<template id="panel">
<section class="panel">
<h2 class="name"></h2>
<div class="state"></div>
<div class="file"></div>
<div class="bar"><div></div></div>
<div class="counts"></div>
<dl>
<dt>elapsed</dt><dd class="elapsed"></dd>
<dt>time left</dt><dd class="left"></dd>
<dt>last change</dt><dd class="changed"></dd>
</dl>
<div class="problem" hidden></div>
<div class="notice" hidden></div>
<div class="plate"><div class="why"></div><div class="picture"></div></div>
</section>
</template>
<script>
"use strict";
const panels = new Map();
let doc = null, received = 0, skew = 0;

function hms(s) {
  s = Math.max(0, Math.round(s));
  const h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60, sec = s % 60;
  return h + ":" + String(m).padStart(2, "0") + ":" + String(sec).padStart(2, "0");
}
function clock(ms) {
  const d = new Date(ms), now = new Date(Date.now() + skew);
  const t = d.toLocaleTimeString([], {hour: "2-digit", minute: "2-digit", second: "2-digit", hour12: false});
  return d.toDateString() === now.toDateString() ? t : d.toLocaleDateString() + " " + t;
}
function ago(ms) {
  const s = Math.max(0, Math.round((Date.now() + skew - ms) / 1000));
  if (s < 90) return s + " s ago";
  if (s < 5400) return Math.round(s / 60) + " min ago";
  return "at " + clock(ms);
}
function stateText(m, stalled) {
  switch (m.state) {
    case "running": return stalled ? "running, no news since " + clock(m.changed_ms) : "running";
    case "started": return "started, before its first exposure";
    case "suspended": return "suspended (^S)";
    case "ended":
      if (m.end === "complete") return "ended: complete";
      if (m.end === "aborted") return "ended by ^C";
      if (m.end === "error") return "ended by an error";
      return "ended: the program ended (" + (m.end_detail || "") + ")";
    case "not running": return "not running";
    case "idle": return "idle: no job yet";
    default: return "unknown";
  }
}
function panelFor(m) {
  let p = panels.get(m.index);
  if (!p) {
    const node = document.getElementById("panel").content.firstElementChild.cloneNode(true);
    node.id = "machine-" + m.index;
    document.getElementById("machines").appendChild(node);
    const q = s => node.querySelector(s);
    p = {node, name: q(".name"), state: q(".state"), file: q(".file"), fill: q(".bar > div"), counts: q(".counts"),
         elapsed: q(".elapsed"), left: q(".left"), changed: q(".changed"), problem: q(".problem"),
         notice: q(".notice"), why: q(".plate .why"), picture: q(".plate .picture"),
         plateKey: null, made: 0, busy: false};
    panels.set(m.index, p);
  }
  return p;
}
function show(el, text) { el.hidden = !text; el.textContent = text || ""; }
// Elapsed and left go on between the server's figures while the job runs.
function timesOf(m) {
  const since = (Date.now() - received) / 1000;
  const going = m.state === "running" || m.state === "started";
  const stalled = m.state === "running" && m.longest_record_s !== null && m.changed_ms !== null &&
                  (Date.now() + skew - m.changed_ms) / 1000 > m.longest_record_s + 5;
  return {
    elapsed: m.elapsed_s === null ? null : m.elapsed_s + (going ? since : 0),
    left: m.left_s === null ? null : Math.max(0, m.left_s - (going ? since : 0)),
    stalled: stalled || m.stalled === true
  };
}
function render(m) {
  const p = panelFor(m);
  const t = timesOf(m);
  p.name.textContent = m.name;
  p.state.textContent = stateText(m, t.stalled);
  p.state.className = "state " + (t.stalled ? "stalled" : m.state.replace(" ", "-"));
  p.file.textContent = m.data_file === null ? "(no data file)" : m.data_file;
  const pct = m.percent === null ? 0 : Math.min(100, m.percent);
  p.fill.style.width = pct + "%";
  if (m.exposures_done === null) {
    p.counts.textContent = "";
  } else if (m.exposures_total === null) {
    p.counts.textContent = m.exposures_done + " exposures made (not counted)";
  } else {
    p.counts.textContent = m.exposures_done + " of " + m.exposures_total + " exposures made" +
                           (m.percent === null ? "" : " (" + m.percent.toFixed(1) + "%)") +
                           (m.total_from === "data file" ? ", counted here" : "");
  }
  p.elapsed.textContent = t.elapsed === null ? "-" : hms(t.elapsed);
  p.left.textContent = t.left === null ? "-" : "about " + hms(t.left);
  p.changed.textContent = m.changed_ms === null ? "-" : ago(m.changed_ms);
  let problem = m.problem || "";
  if (m.waiting_for_file_s !== null) problem = "the status file has not answered for " + m.waiting_for_file_s + " s";
  show(p.problem, problem);
  show(p.notice, m.notice);
  plate(m, p);
}
function plateKeyOf(m) {
  return [m.data_file, m.plate.flashes, JSON.stringify(m.job), m.started_ms].join("\n");
}
async function plate(m, p) {
  if (!m.plate.available) {
    p.why.textContent = m.plate.why ? "No plate picture: " + m.plate.why : "";
    p.picture.replaceChildren();
    p.plateKey = null;
    return;
  }
  p.why.textContent = "";
  if (p.busy) { p.pending = m; return; }
  p.busy = true;
  try {
    const key = plateKeyOf(m), done = m.exposures_done || 0;
    if (p.plateKey !== key || done < p.made) {
      const r = await fetch(m.plate.url, {cache: "no-store"});
      if (!r.ok) throw new Error(r.status);
      const svg = new DOMParser().parseFromString(await r.text(), "image/svg+xml").documentElement;
      p.picture.replaceChildren(document.importNode(svg, true));
      p.plateKey = key;
      p.made = Number(r.headers.get("X-Flashes-Made") || 0);
    }
    if (done > p.made) {
      const r = await fetch("/machine/" + m.index + "/flashes?from=" + p.made + "&to=" + done, {cache: "no-store"});
      if (!r.ok) throw new Error(r.status);
      const add = await r.json();
      const layer = p.picture.querySelector("g.made");
      if (layer && add.paths) {
        const path = document.createElementNS("http://www.w3.org/2000/svg", "path");
        path.setAttribute("d", add.paths);
        layer.appendChild(path);
      }
      const last = p.picture.querySelector("circle.last");
      if (last && add.last) {
        last.setAttribute("cx", add.last[0]);
        last.setAttribute("cy", add.last[1]);
        last.removeAttribute("visibility");
      }
      p.made = add.to;
    }
  } catch (e) {
    p.plateKey = null;
  } finally {
    p.busy = false;
    if (p.pending) { const next = p.pending; p.pending = null; plate(next, p); }
  }
}
function take(d) {
  doc = d;
  received = Date.now();
  skew = d.now_ms - received;
  for (const m of d.machines) render(m);
}
function tick() { if (doc) for (const m of doc.machines) render(m); }
let polling = null;
function poll() {
  fetch("/api/machines", {cache: "no-store"}).then(r => r.json()).then(d => {
    take(d);
    document.getElementById("link").textContent = "updated by polling";
  }).catch(() => { document.getElementById("link").textContent = "server not answering"; });
}
function connect() {
  const link = document.getElementById("link");
  if (!window.EventSource) { polling = setInterval(poll, 2000); poll(); return; }
  const es = new EventSource("/events");
  es.addEventListener("machines", e => { take(JSON.parse(e.data)); link.textContent = "live"; link.className = "link"; });
  es.onerror = () => {
    link.textContent = "connection lost, polling";
    link.className = "link offline";
    if (!polling) { polling = setInterval(poll, 2000); poll(); }
  };
  es.onopen = () => { if (polling) { clearInterval(polling); polling = null; } };
}
setInterval(tick, 1000);
connect();
</script>
</body>
</html>
)PAGE";

}  // namespace

std::string_view StatusPageHtml() { return Page; }
