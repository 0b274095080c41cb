// The site's stylesheet and search script: its own, nothing fetched.
#include "web/site_pages.h"

namespace web {

namespace {

// The VGA palette: f0-f15 the foregrounds, b1-b15 the backgrounds (b0 is
// the canvas's own black), bl a blinking cell.
constexpr std::string_view kStylesheet = R"css(html { background: #f4f4f0; color: #1a1a1a; }
body { margin: 0 auto; max-width: 62rem; padding: 0 1rem; font: 16px/1.4 system-ui, sans-serif; }
header nav a, footer { color: #555; }
header nav a { margin-right: 1rem; }
h1 { font-size: 1.5rem; margin: 0.6rem 0; }
h2 { font: bold 1rem ui-monospace, "DejaVu Sans Mono", monospace; margin: 0; }
footer { margin: 2rem 0 1rem; font-size: 0.85rem; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; padding: 0.2rem 0.5rem; border-bottom: 1px solid #ddd; vertical-align: top; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
td.line { font-family: ui-monospace, "DejaVu Sans Mono", monospace; white-space: pre; overflow: hidden; max-width: 24rem; text-overflow: ellipsis; }
.stale, .cut, .none, .facts { color: #666; }
.file { margin: 1.2rem 0; }
.facts { margin: 0.1rem 0 0.3rem; font-size: 0.9rem; }
.facts > * { margin-right: 0.8rem; }
.pages { margin: 0.8rem 0; }
.search input { width: 60%; font-size: 1rem; }
pre.diz { background: #000; color: #aaa; margin: 0; padding: 0.5rem; overflow-x: auto; width: max-content; max-width: 100%; box-sizing: border-box;
  font: 15px/1.15 "DejaVu Sans Mono", "Liberation Mono", ui-monospace, monospace; }
.f0 { color: #000; } .f1 { color: #00a; } .f2 { color: #0a0; } .f3 { color: #0aa; }
.f4 { color: #a00; } .f5 { color: #a0a; } .f6 { color: #a50; } .f7 { color: #aaa; }
.f8 { color: #555; } .f9 { color: #55f; } .f10 { color: #5f5; } .f11 { color: #5ff; }
.f12 { color: #f55; } .f13 { color: #f5f; } .f14 { color: #ff5; } .f15 { color: #fff; }
.b1 { background: #00a; } .b2 { background: #0a0; } .b3 { background: #0aa; }
.b4 { background: #a00; } .b5 { background: #a0a; } .b6 { background: #a50; } .b7 { background: #aaa; }
.b8 { background: #555; } .b9 { background: #55f; } .b10 { background: #5f5; } .b11 { background: #5ff; }
.b12 { background: #f55; } .b13 { background: #f5f; } .b14 { background: #ff5; } .b15 { background: #fff; }
.bl { animation: lumvek-blink 1.07s steps(1) infinite; }
@keyframes lumvek-blink { 50% { color: transparent; } }
@media (prefers-reduced-motion: reduce) { .bl { animation: none; } }
)css";

// The search: the areas' data files named on the index, read when the
// box is first used, their names and descriptions matched by every word.
// Results are made as text nodes, never as markup.
constexpr std::string_view kScript = R"js('use strict';
(function () {
  var form = document.getElementById('search');
  var box = document.getElementById('q');
  var list = document.getElementById('results');
  if (!form || !box || !list || !window.fetch) return;
  form.hidden = false;
  var entries = null;
  function load() {
    if (entries) return Promise.resolve(entries);
    var links = Array.prototype.slice.call(document.querySelectorAll('a.area[data-index]'));
    return Promise.all(links.map(function (link) {
      return fetch(link.getAttribute('data-index')).then(function (r) { return r.ok ? r.json() : null; })
        .catch(function () { return null; });
    })).then(function (areas) {
      entries = [];
      areas.forEach(function (area) {
        if (!area || !Array.isArray(area.entries)) return;
        area.entries.forEach(function (e) {
          entries.push({ area: String(area.name), n: String(e.n), p: String(e.p), t: String(e.t),
                         key: (e.n + ' ' + e.t).toLowerCase() });
        });
      });
      return entries;
    });
  }
  function show(found) {
    while (list.firstChild) list.removeChild(list.firstChild);
    found.slice(0, 100).forEach(function (e) {
      var item = document.createElement('li');
      var link = document.createElement('a');
      if (/^area-[a-z0-9-]+(\.[0-9]+)?\.html#f[0-9]+$/.test(e.p)) link.href = e.p;
      link.textContent = e.n;
      item.appendChild(link);
      item.appendChild(document.createTextNode(' (' + e.area + ') ' + e.t.split('\n').join(' ').slice(0, 120)));
      list.appendChild(item);
    });
    list.hidden = found.length === 0;
  }
  form.addEventListener('submit', function (event) { event.preventDefault(); });
  box.addEventListener('input', function () {
    var words = box.value.toLowerCase().split(/\s+/).filter(function (w) { return w.length > 0; });
    if (words.length === 0) { show([]); return; }
    load().then(function (all) {
      show(all.filter(function (e) { return words.every(function (w) { return e.key.indexOf(w) >= 0; }); }));
    });
  });
})();
)js";

}  // namespace

std::string_view Stylesheet() {
  return kStylesheet;
}

std::string_view SearchScript() {
  return kScript;
}

}  // namespace web
