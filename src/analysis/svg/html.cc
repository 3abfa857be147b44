#include <string_view>

#include "analysis/svg/document.h"
#include "analysis/svg/svg.h"

namespace pyra::svg {

namespace {

// Zoom on the wheel about the pointer and pan by dragging, on the page's outer svg. The text
// avoids "<" and "&" so that the page also reads as XML.
constexpr std::string_view kScript = R"js(
(function () {
  var svg = document.getElementsByTagName("svg")[0];
  if (!svg) return;
  var width = parseFloat(svg.getAttribute("width"));
  var height = parseFloat(svg.getAttribute("height"));
  var box = svg.getAttribute("viewBox").split(" ").map(parseFloat);
  var dragging = false, lastX = 0, lastY = 0;
  function show() { svg.setAttribute("viewBox", box.join(" ")); }
  svg.addEventListener("wheel", function (e) {
    e.preventDefault();
    var r = svg.getBoundingClientRect();
    var rx = (e.clientX - r.left) / width, ry = (e.clientY - r.top) / height;
    var k = e.deltaY >= 0 ? 1 / 1.1 : 1.1;
    var w = box[2] * k, h = box[3] * k;
    box[0] += (box[2] - w) * rx;
    box[1] += (box[3] - h) * ry;
    box[2] = w;
    box[3] = h;
    show();
  }, { passive: false });
  svg.addEventListener("mousedown", function (e) {
    e.preventDefault();
    dragging = true;
    lastX = e.clientX;
    lastY = e.clientY;
  });
  window.addEventListener("mousemove", function (e) {
    if (!dragging) return;
    var scale = width / box[2];
    box[0] -= (e.clientX - lastX) / scale;
    box[1] -= (e.clientY - lastY) / scale;
    lastX = e.clientX;
    lastY = e.clientY;
    show();
  });
  window.addEventListener("mouseup", function (e) {
    if (!dragging) return;
    e.preventDefault();
    dragging = false;
  });
})();
)js";

// The page pins its own script by hash and allows nothing from elsewhere; kScriptHash is the
// base64 SHA-256 of kScript and changes with it.
constexpr std::string_view kScriptHash = "sha256-Y7gxsus3Ka2Vd5JOqb6R+Dy2phnDOcMWuqNo/wCNNV0=";

}  // namespace

Status DrawComplexSvgHtml(const Split& root, std::span<const SubPlotDescription> plots, Writer& w,
                          double width, double height) {
  Out out(w);
  std::string& b = out.buf();
  b += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\"/>\n";
  put(b, "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; ",
      "style-src 'unsafe-inline'; script-src '", kScriptHash, "'\"/>\n");
  b += "<title></title>\n<style>svg{border:1px solid red}</style>\n</head>\n<body>\n";
  drawPage(out, root, plots, width, height);
  put(out.buf(), "<script>", kScript, "</script>\n</body>\n</html>\n");
  return out.finish();
}

}  // namespace pyra::svg
