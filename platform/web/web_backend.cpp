#include "platform/web/web_backend.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/animation.h"
#include "platform/json.h"
#include "platform/render.h"

// The page's half: images made from generated pixels, the command buffer's
// interpreter, and the input listeners. State lives on Module.bcView.
// clang-format off
EM_JS(void, bc_js_open, (const char* id, int logicalWidth, int logicalHeight), {
  const canvas = document.getElementById(UTF8ToString(id));
  const ctx = canvas.getContext("2d", {alpha: false});
  const view = Module.bcView = {canvas, ctx, images: [], tinted: new Map(), inputs: [], pointer: -1, keyCodes: new Map()};
  // The backing store follows the device's pixels, but never beyond the game's
  // own screen size: more pixels would only cost drawing time.
  const fit = () => {
    const r = canvas.getBoundingClientRect();
    const dpr = window.devicePixelRatio || 1;
    const over = Math.max(1, Math.min(r.width * dpr / logicalWidth, r.height * dpr / logicalHeight));
    const w = Math.max(1, Math.round(r.width * dpr / over)), h = Math.max(1, Math.round(r.height * dpr / over));
    if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
  };
  fit();
  window.addEventListener("resize", fit);
  const at = (e) => {
    const r = canvas.getBoundingClientRect();
    return [(e.clientX - r.left) * canvas.width / Math.max(r.width, 1), (e.clientY - r.top) * canvas.height / Math.max(r.height, 1)];
  };
  // Pointer events carry mouse and touch alike, so a touch never comes twice;
  // only the first pointer down is followed until it lifts.
  canvas.addEventListener("pointerdown", (e) => {
    e.preventDefault();
    if (Module.bcAudioGesture) Module.bcAudioGesture();
    if (view.pointer !== -1 || !e.isPrimary) return;
    view.pointer = e.pointerId;
    try { canvas.setPointerCapture(e.pointerId); } catch (err) {}
    view.inputs.push(1, ...at(e), 0);
  });
  canvas.addEventListener("pointermove", (e) => {
    if (e.pointerId !== view.pointer) return;
    e.preventDefault();
    view.inputs.push(2, ...at(e), 0);
  });
  const lift = (e) => {
    if (e.pointerId !== view.pointer) return;
    e.preventDefault();
    view.pointer = -1;
    view.inputs.push(3, ...at(e), 0);
  };
  canvas.addEventListener("pointerup", lift);
  canvas.addEventListener("pointercancel", lift);
  canvas.addEventListener("contextmenu", (e) => e.preventDefault());
  // The mouse wheel, in notches (positive away from the player): pixel deltas count 100 a notch, lines 3.
  canvas.addEventListener("wheel", (e) => {
    e.preventDefault();
    const per = e.deltaMode === 1 ? 3 : e.deltaMode === 2 ? 0.1 : 100;
    if (e.deltaY) view.inputs.push(8, 0, 0, -e.deltaY / per);
  }, {passive: false});
  const names = {Escape: "Escape", " ": "Space", Enter: "Return", Backspace: "Backspace", Tab: "Tab",
                 ArrowLeft: "Left", ArrowRight: "Right", ArrowUp: "Up", ArrowDown: "Down"};
  const code = (e) => {
    let name = names[e.key] || (e.key.length === 1 ? e.key.toUpperCase() : e.key);
    if (!view.keyCodes.has(name)) view.keyCodes.set(name, Module.ccall("bc_web_key_code", "number", ["string"], [name]));
    return view.keyCodes.get(name);
  };
  const typed = (text) => { for (const ch of text) view.inputs.push(6, 0, 0, ch.codePointAt(0)); };
  window.addEventListener("keydown", (e) => {
    if (Module.bcAudioGesture) Module.bcAudioGesture();
    const k = code(e);
    const printable = [...e.key].length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey;
    // In the hidden field, characters and Backspace reach the game through its value.
    if (document.activeElement === view.field && (printable || e.key === "Backspace" || e.isComposing)) return;
    if (!k && !printable) return;
    e.preventDefault();
    if (k && !e.repeat) view.inputs.push(4, 0, 0, k);
    if (printable) typed(e.key);
  });
  // Phones type into a hidden field, which a tap on the game's text field
  // focuses (that brings up the keyboard). The game's text follows the field's
  // value: each change goes to the game as the backspaces and characters that
  // turn the last value into the new one, so composing keyboards (every step of
  // a composition carries the whole word so far), autocorrect and paste all
  // end in the field's own text.
  const field = document.createElement("input");
  field.setAttribute("autocapitalize", "off");
  field.setAttribute("autocomplete", "off");
  field.setAttribute("autocorrect", "off");
  field.setAttribute("spellcheck", "false");
  field.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;opacity:0;border:0;padding:0;font-size:16px";
  document.body.appendChild(field);
  view.field = field;
  view.wantsText = false;
  view.textArea = null;
  view.fieldValue = "";
  view.gameValue = null;
  view.composing = false;
  const press = (name) => {
    const k = Module.ccall("bc_web_key_code", "number", ["string"], [name]);
    view.inputs.push(4, 0, 0, k, 5, 0, 0, k);
  };
  const sync = () => {
    const before = [...view.fieldValue], now = [...field.value];
    let p = 0;
    while (p < before.length && p < now.length && before[p] === now[p]) ++p;
    for (let k = p; k < before.length; ++k) press("Backspace");
    if (p < now.length) typed(now.slice(p).join(""));
    view.fieldValue = field.value;
  };
  field.addEventListener("compositionstart", () => { view.composing = true; });
  field.addEventListener("compositionend", () => { view.composing = false; sync(); });
  field.addEventListener("input", sync);
  const inArea = (p) => {
    const a = view.textArea;
    return a && p[0] >= a[0] && p[0] <= a[0] + a[2] && p[1] >= a[1] && p[1] <= a[1] + a[3];
  };
  canvas.addEventListener("pointerup", (e) => {
    if (view.wantsText && e.pointerType !== "mouse" && inArea(at(e))) field.focus();
  });
  // A paste with the keyboard on the canvas (a desktop browser) goes to the game's field.
  window.addEventListener("paste", (e) => {
    if (!view.wantsText || document.activeElement === field) return;
    const text = e.clipboardData ? e.clipboardData.getData("text") : "";
    if (text) typed(text);  // the game's field drops line breaks and other control characters
    e.preventDefault();
  });
  window.addEventListener("keyup", (e) => { const k = code(e); if (k) view.inputs.push(5, 0, 0, k); });
  // The back gesture leaves a guard entry of the history; it acts as the back button and the guard comes back.
  const escape = () => Module.ccall("bc_web_key_code", "number", ["string"], ["Escape"]);
  if (!(history.state && history.state.bloomchain)) history.pushState({bloomchain: 1}, "");
  window.addEventListener("popstate", () => {
    const k = escape();
    view.inputs.push(4, 0, 0, k, 5, 0, 0, k);
    history.pushState({bloomchain: 1}, "");
  });
  if (document.fonts && window.FontFace) {
    const face = new FontFace("DejaVu Sans", "url(DejaVuSans.ttf)");
    face.load().then((f) => document.fonts.add(f)).catch(() => {});
  }
});

EM_JS(int, bc_js_canvas_width, (), { return Module.bcView.canvas.width; });
// The game quit: the page goes back to where it came from, or says how to start again.
EM_JS(void, bc_js_quit, (), {
  const note = document.createElement("div");
  note.textContent = "Bloomchain has closed. Reload the page to play again.";
  note.style.cssText = "position:fixed;inset:45% 0 auto 0;text-align:center;color:#cfe0ff;font:20px sans-serif";
  document.body.appendChild(note);
  if (history.length > 2) history.go(-2);
});
// The game's text field this frame: whether there is one, its text, and its area in canvas pixels.
EM_JS(void, bc_js_text_field, (int wanted, const char* text, float x, float y, float w, float h), {
  const view = Module.bcView, field = view.field;
  view.wantsText = !!wanted;
  if (!wanted) {
    if (document.activeElement === field) field.blur();
    field.value = view.fieldValue = "";
    view.gameValue = null;
    view.textArea = null;
    return;
  }
  view.textArea = [x, y, w, h];
  const value = UTF8ToString(text);
  if (value === view.gameValue) return;
  view.gameValue = value;
  // The game changed the text itself (another field, a cut to its length): the field follows,
  // unless a composition is under way or typed text is still on its way to the game.
  let pending = false;
  for (let i = 0; i < view.inputs.length; i += 4) if (view.inputs[i] === 6 || view.inputs[i] === 4) pending = true;
  if (!view.composing && !pending && field.value !== value) field.value = view.fieldValue = value;
});
EM_JS(int, bc_js_canvas_height, (), { return Module.bcView.canvas.height; });

// Moves up to max queued events (4 numbers each) into out; returns how many numbers.
EM_JS(int, bc_js_take_input, (float* out, int max), {
  const q = Module.bcView.inputs;
  const n = Math.min(q.length, max * 4);
  HEAPF32.set(q.splice(0, n), out >> 2);
  return n;
});

EM_JS(void, bc_js_image, (int id, const uint8_t* rgba, int w, int h), {
  const c = document.createElement("canvas");
  c.width = w;
  c.height = h;
  c.getContext("2d").putImageData(new ImageData(new Uint8ClampedArray(HEAPU8.subarray(rgba, rgba + w * h * 4)), w, h), 0, 0);
  Module.bcView.images[id] = c;
});

EM_JS(void, bc_js_draw, (const float* cmd, int count, const char* strings), {
  const view = Module.bcView, ctx = view.ctx;
  const f = HEAPF32.subarray(cmd >> 2, (cmd >> 2) + count);
  const css = (r, g, b) => "rgb(" + Math.round(r * 255) + "," + Math.round(g * 255) + "," + Math.round(b * 255) + ")";
  // Canvas 2D has no multiplying tint: tinted copies are made once per image and colour (in steps of 1/32).
  const tinted = (id, r, g, b) => {
    const img = view.images[id];
    if (!img || (r > 0.99 && g > 0.99 && b > 0.99)) return img;
    const q = (v) => Math.round(Math.min(Math.max(v, 0), 1) * 32);
    const key = id * 40000 + q(r) * 1089 + q(g) * 33 + q(b);
    let t = view.tinted.get(key);
    if (!t) {
      if (view.tinted.size > 600) view.tinted.clear();
      t = document.createElement("canvas");
      t.width = img.width;
      t.height = img.height;
      const c = t.getContext("2d");
      c.drawImage(img, 0, 0);
      c.globalCompositeOperation = "multiply";
      c.fillStyle = css(q(r) / 32, q(g) / 32, q(b) / 32);
      c.fillRect(0, 0, t.width, t.height);
      c.globalCompositeOperation = "destination-in";
      c.drawImage(img, 0, 0);
      view.tinted.set(key, t);
    }
    return t;
  };
  let i = 0;
  ctx.save();
  while (i < count) {
    const op = f[i];
    if (op === 1) {
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.globalAlpha = 1;
      // Bars only where the game's screen leaves room (a tall phone's top and bottom),
      // in the scene's background rather than black; a full-screen fill costs milliseconds.
      const W = view.canvas.width, H = view.canvas.height, x0 = f[i + 4], y0 = f[i + 5], x1 = x0 + f[i + 6], y1 = y0 + f[i + 7];
      ctx.fillStyle = css(f[i + 1], f[i + 2], f[i + 3]);
      if (y0 > 0.5) ctx.fillRect(0, 0, W, Math.ceil(y0));
      if (y1 < H - 0.5) ctx.fillRect(0, Math.floor(y1), W, H - Math.floor(y1));
      if (x0 > 0.5) ctx.fillRect(0, 0, Math.ceil(x0), H);
      if (x1 < W - 0.5) ctx.fillRect(Math.floor(x1), 0, W - Math.floor(x1), H);
      ctx.fillStyle = css(f[i + 1], f[i + 2], f[i + 3]);
      ctx.fillRect(f[i + 4], f[i + 5], f[i + 6], f[i + 7]);
      ctx.beginPath();
      ctx.rect(f[i + 4], f[i + 5], f[i + 6], f[i + 7]);
      ctx.clip();
      i += 8;
    } else if (op === 2) {
      const img = tinted(f[i + 1], f[i + 12], f[i + 13], f[i + 14]);
      if (img) {
        ctx.setTransform(f[i + 2], f[i + 3], f[i + 4], f[i + 5], f[i + 6], f[i + 7]);
        ctx.globalAlpha = f[i + 15];
        ctx.drawImage(img, f[i + 8] * img.width, f[i + 9] * img.height, Math.max(f[i + 10] * img.width, 1e-3),
                      Math.max(f[i + 11] * img.height, 1e-3), 0, 0, 1, 1);
      }
      i += 16;
    } else if (op === 3) {
      ctx.setTransform(f[i + 1], f[i + 2], f[i + 3], f[i + 4], f[i + 5], f[i + 6]);
      ctx.globalAlpha = f[i + 10];
      ctx.fillStyle = css(f[i + 7], f[i + 8], f[i + 9]);
      ctx.fillRect(0, 0, 1, 1);
      i += 11;
    } else if (op === 4) {
      const n = f[i + 12];
      ctx.save();
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.beginPath();
      for (let k = 0; k < n; ++k) {
        if (k === 0) ctx.moveTo(f[i + 13], f[i + 14]);
        else ctx.lineTo(f[i + 13 + 2 * k], f[i + 14 + 2 * k]);
      }
      ctx.closePath();
      ctx.clip();
      ctx.setTransform(f[i + 2], f[i + 3], f[i + 4], f[i + 5], f[i + 6], f[i + 7]);
      ctx.globalAlpha = f[i + 11];
      const img = f[i + 1] > 0 ? tinted(f[i + 1], f[i + 8], f[i + 9], f[i + 10]) : null;
      if (img) {
        ctx.drawImage(img, 0, 0, img.width, img.height, 0, 0, 1, 1);
      } else {
        ctx.fillStyle = css(f[i + 8], f[i + 9], f[i + 10]);
        ctx.fillRect(0, 0, 1, 1);
      }
      ctx.restore();
      i += 13 + 2 * n;
    } else if (op === 5) {
      const u = f[i + 7];
      let size = f[i + 12];
      const text = UTF8ToString(strings + f[i + 25]);
      ctx.setTransform(f[i + 1] / u, f[i + 2] / u, -f[i + 3] / u, -f[i + 4] / u, f[i + 5], f[i + 6]);
      ctx.font = size + 'px "DejaVu Sans", "Verdana", sans-serif';
      const left = f[i + 8] * u, right = (f[i + 8] + f[i + 10]) * u;
      let lines = text.split("\n");
      if (f[i + 26] > 0 && right > left) {
        // Lines break between words at the rectangle's width.
        const wrapped = [];
        for (const line of lines) {
          let current = "";
          for (const word of line.split(" ")) {
            const next = current ? current + " " + word : word;
            if (current && ctx.measureText(next).width > right - left) {
              wrapped.push(current);
              current = word;
            } else {
              current = next;
            }
          }
          wrapped.push(current);
        }
        lines = wrapped;
      }
      if (f[i + 27] > 0 && !(f[i + 26] > 0) && right > left) {
        // A line too wide for its rectangle is drawn smaller (a long address in its field).
        const widest = Math.max(...lines.map((l) => ctx.measureText(l).width));
        if (widest > right - left) {
          size = size * (right - left) / widest;
          ctx.font = size + 'px "DejaVu Sans", "Verdana", sans-serif';
        }
      }
      const lineHeight = size * 1.17;
      const top = -(f[i + 9] + f[i + 11]) * u, bottom = -f[i + 9] * u;
      const col = f[i + 13], row = f[i + 14];
      const height = lines.length * lineHeight;
      const y0 = row === 0 ? top : row === 1 ? (top + bottom - height) / 2 : bottom - height;
      const x = col === 0 ? left : col === 1 ? (left + right) / 2 : right;
      ctx.textAlign = col === 0 ? "left" : col === 1 ? "center" : "right";
      ctx.textBaseline = "middle";
      const outline = f[i + 24];
      for (let k = 0; k < lines.length; ++k) {
        const y = y0 + (k + 0.5) * lineHeight;
        if (outline > 0) {
          ctx.globalAlpha = f[i + 23];
          ctx.strokeStyle = css(f[i + 19], f[i + 20], f[i + 21]);
          ctx.lineWidth = outline * 2;
          ctx.lineJoin = "round";
          ctx.strokeText(lines[k], x, y);
        }
        ctx.globalAlpha = f[i + 18];
        ctx.fillStyle = css(f[i + 15], f[i + 16], f[i + 17]);
        ctx.fillText(lines[k], x, y);
      }
      i += 28;
    } else if (op === 6) {
      // The next draws keep inside a window rectangle (within the screen's clip) until op 7.
      ctx.save();
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.beginPath();
      ctx.rect(f[i + 1], f[i + 2], f[i + 3], f[i + 4]);
      ctx.clip();
      i += 5;
    } else if (op === 7) {
      ctx.restore();
      i += 1;
    } else {
      break;
    }
  }
  ctx.restore();
});
// clang-format on

extern "C" EMSCRIPTEN_KEEPALIVE int bc_web_key_code(const char* name) {
  return static_cast<int>(bc::KeyFromName(name ? name : ""));
}

namespace bc {

namespace {

constexpr float kArtPixelsPerUnit = 128;
// Time budgets a frame, in seconds: painting what a frame shows and lacks
// (such a frame is not drawn), and painting ahead what
// closed popups show (beside a drawn frame of a few milliseconds).
constexpr double kRevealBudget = 0.016;
constexpr double kAheadBudget = 0.006, kAheadFrameEnd = 0.012;
// At most this many frames in a row wait for their pictures; then the rest are made at once.
constexpr int kMaxHeldFrames = 60;
enum Op { kClear = 1, kImage = 2, kRect = 3, kPolygon = 4, kText = 5, kClipOn = 6, kClipOff = 7 };

std::string Utf8(uint32_t c) {
  std::string out;
  json::AppendUtf8(out, c);
  return out;
}

struct Uv {
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;  // fractions of the texture; v0 is the top
};

}  // namespace

void WebBackend::Open(const std::string& canvasId, const ArtSource& art, int logicalWidth, int logicalHeight) {
  art_ = &art;
  bc_js_open(canvasId.c_str(), logicalWidth, logicalHeight);
  box_ = Letterbox::Fit(logicalWidth, logicalHeight, bc_js_canvas_width(), bc_js_canvas_height());
}

namespace {
void TickThunk(void* backend) { static_cast<WebBackend*>(backend)->Tick(); }
}  // namespace

void WebBackend::Run(Engine& engine, std::function<void()> beforeFrame) {
  engine_ = &engine;
  beforeFrame_ = std::move(beforeFrame);
  emscripten_set_main_loop_arg(TickThunk, this, 0, 1);
}

void WebBackend::Tick() {
  Engine& engine = *engine_;
  if (engine.quitRequested()) {
    emscripten_cancel_main_loop();
    bc_js_quit();
    return;
  }
  const double step = engine.config().frameTime;
  const double now = emscripten_get_now() / 1000;
  // The first animation frame runs one engine frame at once; a stall is not caught up in full.
  pending_ += lastTick_ < 0 ? step : std::min(now - lastTick_, 0.25);
  lastTick_ = now;
  int due = static_cast<int>(pending_ / step + 1e-6);
  pending_ -= due * step;
  due = framesPerTick_ > 0 ? framesPerTick_ : std::min(due, 4);
  for (int i = 0; i < due && !engine.quitRequested(); ++i) {
    drawThisFrame_ = i == due - 1;
    if (beforeFrame_) beforeFrame_();
    cost_ = FrameCost{};
    const double t0 = emscripten_get_now();
    frameStart_ = t0 / 1000;
    engine.Frame();
    cost_.total = static_cast<float>(emscripten_get_now() - t0);
    if (frameMillis_.size() >= 600) {
      frameMillis_.erase(frameMillis_.begin(), frameMillis_.begin() + 100);
      frameCosts_.erase(frameCosts_.begin(), frameCosts_.begin() + 100);
    }
    frameMillis_.push_back(cost_.total);
    frameCosts_.push_back(cost_);
    ++framesRun_;
  }
}

void WebBackend::PollInput(Engine& engine) {
  // Queued pointer events go one a frame, as the game reads the pointer once
  // a frame; when many are waiting, moves that another move follows are merged.
  Input& in = engine.input();
  for (const InputEvent& e : scripted_) {
    switch (e.kind) {
      case InputEvent::Kind::PointerDown: in.PointerDown(e.position); break;
      case InputEvent::Kind::PointerMove: in.PointerMove(e.position); break;
      case InputEvent::Kind::PointerUp: in.PointerUp(e.position); break;
      case InputEvent::Kind::KeyDown: in.KeyDown(e.key); break;
      case InputEvent::Kind::KeyUp: in.KeyUp(e.key); break;
      case InputEvent::Kind::Text: in.TextInput(e.text); break;
      case InputEvent::Kind::Scroll: in.Scroll(e.position.y); break;
    }
  }
  scripted_.clear();
  float buffer[256];
  const int n = bc_js_take_input(buffer, 64);
  if (!live_) return;
  inputs_.insert(inputs_.end(), buffer, buffer + n);
  bool pointerDone = false;
  size_t i = 0;
  while (i + 4 <= inputs_.size()) {
    const int kind = static_cast<int>(inputs_[i]);
    if (kind >= 4) {
      const int value = static_cast<int>(inputs_[i + 3]);
      if (kind == 4) in.KeyDown(static_cast<Key>(value));
      else if (kind == 5) in.KeyUp(static_cast<Key>(value));
      else if (kind == 8) in.Scroll(inputs_[i + 3]);
      else in.TextInput(Utf8(static_cast<uint32_t>(value)));
      inputs_.erase(inputs_.begin() + static_cast<long>(i), inputs_.begin() + static_cast<long>(i) + 4);
      continue;
    }
    if (pointerDone) {
      i += 4;
      continue;
    }
    if (kind == 2 && inputs_.size() - i > 32 && i + 8 <= inputs_.size() && static_cast<int>(inputs_[i + 4]) == 2) {
      inputs_.erase(inputs_.begin() + static_cast<long>(i), inputs_.begin() + static_cast<long>(i) + 4);
      continue;
    }
    const Vector2 s = box_.WindowToScreen({inputs_[i + 1], inputs_[i + 2]});
    if (kind == 1) in.PointerDown(s);
    else if (kind == 2) in.PointerMove(s);
    else in.PointerUp(s);
    inputs_.erase(inputs_.begin() + static_cast<long>(i), inputs_.begin() + static_cast<long>(i) + 4);
    pointerDone = true;
  }
}

std::pair<int, int> WebBackend::SpriteSize(const std::string& name, float width, float height) {
  const float sx = std::max(width, 0.01f), sy = std::max(height, 0.01f);
  const float scale = std::min(kArtPixelsPerUnit, 1024 / std::max(sx, sy));
  const int gw = std::clamp(static_cast<int>(std::lround(sx * scale)), 8, 1024);
  const int gh = std::clamp(static_cast<int>(std::lround(sy * scale)), 8, 1024);
  // "name@WxH", put together in a kept buffer: a picture made already costs no allocation.
  char size[24];
  const int n = std::snprintf(size, sizeof size, "@%dx%d", gw, gh);
  key_.assign(name).append(size, static_cast<size_t>(n));
  return {gw, gh};
}

int WebBackend::Texture(const std::string& name, float width, float height, int* w, int* h) {
  const auto [gw, gh] = SpriteSize(name, width, height);
  int& id = textures_[key_];
  if (id == 0) {
    id = nextTexture_++;
    Upload(id, Paint(name, gw, gh));
  }
  if (w) *w = gw;
  if (h) *h = gh;
  return id;
}

namespace {
// A canvas picture's size: whole steps of 8 pixels, the larger side at most 1024 (both shrunk alike, so the art keeps its shape).
std::pair<int, int> CanvasPictureSize(float pixelW, float pixelH) {
  const float fit = std::min(1.0f, 1024 / std::max({pixelW, pixelH, 1.0f}));
  auto step = [fit](float v) { return std::clamp(static_cast<int>(std::ceil(std::max(v * fit, 1.0f) / 8)) * 8, 8, 1024); };
  return {step(pixelW), step(pixelH)};
}
double Now() { return emscripten_get_now() / 1000; }

// A canvas image's rectangle as drawn (kept to its sprite's shape when it
// preserves its aspect) and its size in window pixels.
Rect DrawnRect(const DrawItem& item, float& pixelW, float& pixelH) {
  const Image& img = *item.image;
  const LocalToWindow& map = item.map;
  Rect r = item.rect;
  const Sprite& s = *img.sprite;
  if (img.preserveAspect && s.size.y > 0) {
    const float aspect = s.size.x / s.size.y;
    if (r.width / r.height > aspect) r = {r.center().x - r.height * aspect / 2, r.y, r.height * aspect, r.height};
    else r = {r.x, r.center().y - r.width / aspect / 2, r.width, r.width / aspect};
  }
  const Vector2 a = map(r.x, r.y), right = map(r.x + r.width, r.y), up = map(r.x, r.y + r.height);
  pixelW = std::hypot(right.x - a.x, right.y - a.y);
  pixelH = std::hypot(up.x - a.x, up.y - a.y);
  return r;
}

}  // namespace

int WebBackend::CanvasTexture(const std::string& name, float pixelW, float pixelH) {
  // A popup that opens before its pictures were made ahead starts from small
  // ones (cheap to paint on the page's one thread) and grows into its own.
  const std::pair<int, int> size = CanvasPictureSize(pixelW, pixelH);
  CanvasSizes& e = canvasTextures_[name];
  if (auto it = e.made.find(size); it != e.made.end()) return it->second;
  e.run = e.asked == size ? e.run + 1 : 1;
  e.asked = size;
  if (!e.made.empty()) {
    // A size held for a tenth of a second is painted over the next frames (painting ahead); the nearest stands in.
    if (e.run >= 6 && resizeName_.empty()) {
      resizeName_ = name;
      resizeSize_ = size;
    }
    auto off = [&](std::pair<int, int> s) {
      return std::max(std::abs(std::log(static_cast<float>(s.first) / static_cast<float>(size.first))),
                      std::abs(std::log(static_cast<float>(s.second) / static_cast<float>(size.second))));
    };
    auto best = e.made.begin();
    for (auto it = e.made.begin(); it != e.made.end(); ++it)
      if (off(it->first) < off(best->first)) best = it;
    return best->second;
  }
  const int id = nextTexture_++;
  Upload(id, Paint(name, size.first, size.second));
  e.made.emplace(size, id);
  return id;
}

ArtImage WebBackend::Paint(const std::string& name, int width, int height) {
  const double t0 = emscripten_get_now();
  ArtImage img = art_->Sprite(name, width, height);
  const float ms = static_cast<float>(emscripten_get_now() - t0);
  cost_.paint += ms;
  ++cost_.painted;
  if (ms > cost_.slowestMs) {
    cost_.slowestMs = ms;
    std::snprintf(cost_.slowest, sizeof cost_.slowest, "%.28s@%dx%d", name.c_str(), width, height);
  }
  return img;
}

void WebBackend::Upload(int id, const ArtImage& img) {
  const double t0 = emscripten_get_now();
  bc_js_image(id, img.rgba.data(), img.width, img.height);
  cost_.upload += static_cast<float>(emscripten_get_now() - t0);
}

int WebBackend::ParticleTexture() {
  if (particle_ < 0) {
    particle_ = nextTexture_++;
    const ArtImage img = art_->Particle(32);
    bc_js_image(particle_, img.rgba.data(), img.width, img.height);
  }
  return particle_;
}

void WebBackend::TextField(const Input& in) {
  const bool wanted = in.textWanted();
  Rect area;
  if (wanted) {
    const Rect r = in.textArea();
    const Vector2 a = box_.ScreenToWindow({r.x, r.y + r.height}), b = box_.ScreenToWindow({r.x + r.width, r.y});
    area = {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
  }
  if (wanted == wantsText_ && (!wanted || (in.textValue() == textValue_ && area.x == textArea_.x &&
                                           area.y == textArea_.y && area.width == textArea_.width &&
                                           area.height == textArea_.height)))
    return;
  wantsText_ = wanted;
  textValue_ = wanted ? in.textValue() : std::string();
  textArea_ = area;
  bc_js_text_field(wanted ? 1 : 0, textValue_.c_str(), area.x, area.y, area.width, area.height);
}

void WebBackend::PushColour(Color c) { commands_.insert(commands_.end(), {c.r, c.g, c.b}); }

void WebBackend::PushImage(int texture, const LocalToWindow& map, Rect shown, Rect whole, float u0, float v0, float u1,
                           float v1, Color colour) {
  if (shown.width <= 0 || shown.height <= 0 || whole.width <= 0 || whole.height <= 0) return;
  const float fx0 = (shown.x - whole.x) / whole.width, fx1 = (shown.x + shown.width - whole.x) / whole.width;
  const float fy0 = 1 - (shown.y + shown.height - whole.y) / whole.height, fy1 = 1 - (shown.y - whole.y) / whole.height;
  const float sa = u0 + (u1 - u0) * fx0, sb = u0 + (u1 - u0) * fx1;  // source across, left and right edge
  const float ta = v0 + (v1 - v0) * fy0, tb = v0 + (v1 - v0) * fy1;  // source down, top and bottom edge
  // The unit square of the source maps to the corner where the source starts.
  const float left = sa <= sb ? shown.x : shown.x + shown.width, right = sa <= sb ? shown.x + shown.width : shown.x;
  const float top = ta <= tb ? shown.y + shown.height : shown.y, bottom = ta <= tb ? shown.y : shown.y + shown.height;
  const Vector2 a = map(left, top), bu = map(right, top), bv = map(left, bottom);
  commands_.insert(commands_.end(), {static_cast<float>(kImage), static_cast<float>(texture), bu.x - a.x, bu.y - a.y,
                                     bv.x - a.x, bv.y - a.y, a.x, a.y, std::min(sa, sb), std::min(ta, tb),
                                     std::abs(sb - sa), std::abs(tb - ta)});
  PushColour(colour);
  commands_.push_back(colour.a);
}

void WebBackend::SceneLoaded(Engine&) {
  heldFrames_ = 0;
  shown_.Stop();
  resizeName_.clear();
}

bool WebBackend::PlainArt(const std::string& name) {
  auto [it, added] = plain_.try_emplace(name, false);
  if (added) {
    const ArtImage small = art_->Sprite(name, 8, 8);
    it->second = std::all_of(small.rgba.begin(), small.rgba.end(), [](uint8_t v) { return v == 255; });
  }
  return it->second;
}

bool WebBackend::PaintShown(const DrawList& list, double until) {
  for (;;) {
    if (shown_.busy()) {
      const double t0 = emscripten_get_now();
      const bool whole = shown_.Continue(*art_, until, Now);
      cost_.paint += static_cast<float>(emscripten_get_now() - t0);
      if (!whole) return false;
      ++cost_.painted;
      const int id = nextTexture_++;
      Upload(id, shown_.image());
      if (shownIsSprite_) textures_[shownKey_] = id;
      else canvasTextures_[shown_.name()].made.emplace(std::pair<int, int>{shown_.width(), shown_.height()}, id);
    }
    // The next picture the frame shows and lacks, in the list's order.
    for (const DrawItem& item : list.items()) {
      if (item.kind == DrawItem::Kind::Sprite) {
        const Sprite& s = *item.renderer->sprite;
        if (PlainArt(*item.art)) continue;
        const auto [w, h] = SpriteSize(*item.art, s.size.x, s.size.y);
        if (textures_.count(key_)) continue;
        shownIsSprite_ = true;
        shownKey_ = key_;
        shown_.Start(*item.art, w, h);
        break;
      }
      if (item.kind == DrawItem::Kind::Image && item.art) {
        float pw = 0, ph = 0;
        DrawnRect(item, pw, ph);
        if (PlainArt(*item.art)) continue;
        const std::pair<int, int> size = CanvasPictureSize(pw, ph);
        auto it = canvasTextures_.find(*item.art);
        // Any size made will do: a size still changing is drawn from the nearest.
        if (it != canvasTextures_.end() && !it->second.made.empty()) continue;
        shownIsSprite_ = false;
        shown_.Start(*item.art, size.first, size.second);
        break;
      }
    }
    if (!shown_.busy()) return true;
    if (Now() >= until) return false;
  }
}

void WebBackend::Draw(Engine& engine) {
  if (!drawThisFrame_) return;
  const double t0 = emscripten_get_now();
  box_ = Letterbox::Fit(box_.logicalWidth, box_.logicalHeight, bc_js_canvas_width(), bc_js_canvas_height());
  list_.Build(engine.world(), box_);
  // A frame that shows art not made yet waits, the page keeping the last picture, while it is painted.
  if (!PaintShown(list_, Now() + kRevealBudget) && ++heldFrames_ < kMaxHeldFrames) {
    ++framesHeld_;
    cost_.draw = static_cast<float>(emscripten_get_now() - t0);
    return;
  }
  heldFrames_ = 0;
  shown_.Stop();
  ++framesDrawn_;
  commands_.clear();
  strings_.clear();
  const Color bg = list_.background();
  commands_.insert(commands_.end(), {static_cast<float>(kClear), bg.r, bg.g, bg.b, box_.offsetX, box_.offsetY,
                                     box_.logicalWidth * box_.scale, box_.logicalHeight * box_.scale});
  Execute(list_);
  TextField(engine.input());
  strings_.push_back('\0');
  const double t1 = emscripten_get_now();
  bc_js_draw(commands_.data(), static_cast<int>(commands_.size()), strings_.data());
  const double t2 = emscripten_get_now();
  cost_.page = static_cast<float>(t2 - t1);
  PrepareAhead(engine);
  const double t3 = emscripten_get_now();
  cost_.ahead = static_cast<float>(t3 - t2);
  cost_.draw = static_cast<float>(t3 - t0);
}

void WebBackend::PrepareAhead(Engine& engine) {
  // Only in a frame's spare time: never past kAheadFrameEnd since the frame began.
  const double now = Now();
  const double until = std::min(now + kAheadBudget, frameStart_ + kAheadFrameEnd);
  if (until <= now) return;
  if (!ahead_.busy()) {
    // Every eighth frame drawn, or at once after one is made: a picture the canvases may show (a closed popup's) not made yet.
    if (framesDrawn_ % 8 != 0 && !aheadDone_) return;
    aheadDone_ = false;
    if (!resizeName_.empty()) {
      // First a picture drawn at a size not made yet.
      const CanvasSizes& e = canvasTextures_[resizeName_];
      if (!e.made.count(resizeSize_)) ahead_.Start(resizeName_, resizeSize_.first, resizeSize_.second);
      resizeName_.clear();
    }
    if (!ahead_.busy()) WantedPictures(engine.world(), box_, wanted_);
    for (const WantedPicture& p : wanted_) {
      if (ahead_.busy()) break;
      if (p.width < 1 || p.height < 1 || PlainArt(*p.art)) continue;
      auto it = canvasTextures_.find(*p.art);
      if (it != canvasTextures_.end() && !it->second.made.empty()) continue;
      const std::pair<int, int> size = CanvasPictureSize(p.width, p.height);
      ahead_.Start(*p.art, size.first, size.second);
      break;
    }
    if (!ahead_.busy()) return;
  }
  if (!ahead_.Continue(*art_, until, Now)) return;
  aheadDone_ = true;
  CanvasSizes& e = canvasTextures_[ahead_.name()];
  const std::pair<int, int> size{ahead_.width(), ahead_.height()};
  if (e.made.count(size)) return;
  const int id = nextTexture_++;
  bc_js_image(id, ahead_.image().rgba.data(), ahead_.width(), ahead_.height());
  e.made.emplace(size, id);
}

void WebBackend::Execute(const DrawList& list) {
  for (const DrawItem& item : list.items()) {
    switch (item.kind) {
      case DrawItem::Kind::ClipOn:
        commands_.insert(commands_.end(), {static_cast<float>(kClipOn), item.clip.x0, item.clip.y0,
                                           item.clip.x1 - item.clip.x0, item.clip.y1 - item.clip.y0});
        break;
      case DrawItem::Kind::ClipOff: commands_.push_back(static_cast<float>(kClipOff)); break;
      case DrawItem::Kind::Sprite: {
        const SpriteRenderer* r = item.renderer;
        const Sprite& s = *r->sprite;
        if (PlainArt(*item.art)) {
          // Plain white art: a rectangle in the sprite's colour.
          const Rect& b = item.rect;
          const Vector2 a = item.map(b.x, b.y + b.height), bu = item.map(b.x + b.width, b.y + b.height), bv = item.map(b.x, b.y);
          commands_.insert(commands_.end(), {static_cast<float>(kRect), bu.x - a.x, bu.y - a.y, bv.x - a.x, bv.y - a.y, a.x, a.y});
          PushColour(item.color);
          commands_.push_back(item.color.a);
          break;
        }
        int tw = 1, th = 1;
        const int tex = Texture(*item.art, s.size.x, s.size.y, &tw, &th);
        Uv uv;
        if (s.textureRect.width > 0 && s.textureRect.height > 0) {
          // Texture rectangles count from the lower left, as sprite sheets do.
          uv = {s.textureRect.x / tw, 1 - (s.textureRect.y + s.textureRect.height) / th,
                (s.textureRect.x + s.textureRect.width) / tw, 1 - s.textureRect.y / th};
        }
        if (r->flipX) std::swap(uv.u0, uv.u1);
        if (r->flipY) std::swap(uv.v0, uv.v1);
        PushImage(tex, item.map, item.rect, item.rect, uv.u0, uv.v0, uv.u1, uv.v1, item.color);
        break;
      }
      case DrawItem::Kind::Particle: {
        const float half = item.half;
        const Vector2 w = item.centre;
        commands_.insert(commands_.end(), {static_cast<float>(kImage), static_cast<float>(ParticleTexture()), 2 * half, 0,
                                           0, 2 * half, w.x - half, w.y - half, 0, 0, 1, 1});
        PushColour(item.color);
        commands_.push_back(item.color.a);
        break;
      }
      case DrawItem::Kind::Image: {
        const Image& img = *item.image;
        const LocalToWindow& map = item.map;
        Rect r = item.rect;
        int tex = 0;
        if (item.art) {
          float pw = 0, ph = 0;
          r = DrawnRect(item, pw, ph);
          if (!PlainArt(*item.art)) tex = CanvasTexture(*item.art, pw, ph);  // plain white: a rectangle in its colour
        }
        DrawImage(img, tex, r, map);
        break;
      }
      case DrawItem::Kind::Text: DrawText(*item.text, item.rect, item.fontUnit, item.map); break;
    }
  }
}

void WebBackend::PushMatrix(const LocalToWindow& map) {
  const Vector2 o = map(0, 0), x = map(1, 0), y = map(0, 1);
  commands_.insert(commands_.end(), {x.x - o.x, x.y - o.y, y.x - o.x, y.y - o.y, o.x, o.y});
}

void WebBackend::DrawImage(const Image& img, int tex, Rect r, const LocalToWindow& map) {
  auto part = [&](Rect shown) {
    if (tex) return PushImage(tex, map, shown, r, 0, 0, 1, 1, img.color);
    // No sprite: a plain coloured rectangle.
    const Vector2 a = map(shown.x, shown.y + shown.height), bu = map(shown.x + shown.width, shown.y + shown.height),
                  bv = map(shown.x, shown.y);
    commands_.insert(commands_.end(), {static_cast<float>(kRect), bu.x - a.x, bu.y - a.y, bv.x - a.x, bv.y - a.y, a.x, a.y});
    PushColour(img.color);
    commands_.push_back(img.color.a);
  };
  const FillShape shape = ImageFillShape(img, r);
  if (shape.empty) return;
  if (shape.isRect) return part(shape.rect);
  // Radial fills: the image clipped to the fan.
  const Vector2 a = map(r.x, r.y + r.height), bu = map(r.x + r.width, r.y + r.height), bv = map(r.x, r.y);
  commands_.insert(commands_.end(), {static_cast<float>(kPolygon), static_cast<float>(tex), bu.x - a.x, bu.y - a.y,
                                     bv.x - a.x, bv.y - a.y, a.x, a.y});
  PushColour(img.color);
  commands_.push_back(img.color.a);
  commands_.push_back(static_cast<float>(shape.fan.size()));
  for (const Vector2& p : shape.fan) {
    const Vector2 w = map(p.x, p.y);
    commands_.insert(commands_.end(), {w.x, w.y});
  }
}

void WebBackend::DrawText(const Text& t, Rect rect, float fontUnit, const LocalToWindow& map) {
  if (t.text.empty() || t.color.a <= 0.002f) return;
  const float unit = map.unit();
  const float pixels = t.fontSize * fontUnit * unit;
  if (pixels < 4 || unit <= 0) return;
  const float outline = t.outline ? std::max(1.0f, pixels / 14) : 0;
  const int col = static_cast<int>(t.alignment) % 3, row = static_cast<int>(t.alignment) / 3;
  commands_.push_back(static_cast<float>(kText));
  PushMatrix(map);
  commands_.insert(commands_.end(), {unit, rect.x, rect.y, rect.width, rect.height, pixels, static_cast<float>(col),
                                     static_cast<float>(row)});
  PushColour(t.color);
  commands_.push_back(t.color.a);
  PushColour(t.outlineColor);
  commands_.insert(commands_.end(), {1.0f, t.outlineColor.a * t.color.a, outline, static_cast<float>(strings_.size()),
                                     t.wrap ? 1.0f : 0.0f, t.shrinkToFit ? 1.0f : 0.0f});
  strings_ += t.text;
  strings_.push_back('\0');
}

}  // namespace bc
